// Test build only: the two parameters the vignette-centre overlay works on, so the overlay can
// be driven without the Vignette tool.
#include "Plugin.h"

namespace kopravel::ofx::KopravelHalationOpenCL_x86_64::v7 {

void describe_extra_params(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page) {
    auto* position = desc.defineDouble2DParam(VignetteCenterInteractParam::position);
    position->setLabels("Center", "Center", "Center");
    position->setDefault(0, 0);
    position->setRange(-1, -1, 1, 1);
    auto* flag = desc.defineBooleanParam(VignetteCenterInteractParam::interaction);
    flag->setDefault(false);
    flag->setIsSecret(true);
    if (page) {
        page->addChild(*position);
        page->addChild(*flag);
    }
}

}  // namespace kopravel::ofx::KopravelHalationOpenCL_x86_64::v7
