// Test build only: the two parameters the vignette-centre overlay works on, so the overlay can
// be driven without the Vignette tool, and the two helper buttons the instance handles.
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
    auto* download = desc.definePushButtonParam("printDownloadButton");
    auto* exporter = desc.definePushButtonParam("exportButton");
    if (page) {
        page->addChild(*position);
        page->addChild(*flag);
        page->addChild(*download);
        page->addChild(*exporter);
    }
}

}  // namespace kopravel::ofx::KopravelHalationOpenCL_x86_64::v7
