#include "Plugin.h"

namespace kopravel::ofx::KopravelHalationOpenCL_x86_64::v7 {

void describe_extra_params(OFX::ImageEffectDescriptor&, OFX::PageParamDescriptor*) {}

}  // namespace kopravel::ofx::KopravelHalationOpenCL_x86_64::v7
