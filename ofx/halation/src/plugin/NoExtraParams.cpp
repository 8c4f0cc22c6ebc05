/*
 * Supplies an empty describe_extra_params, so no parameters follow the common options.
 */
#include "Plugin.h"

namespace kopravel::ofx::KOPRAVEL_DELIVERABLE::v7 {

void describe_extra_params(OFX::ImageEffectDescriptor&, OFX::PageParamDescriptor*) {}

}  // namespace kopravel::ofx::KOPRAVEL_DELIVERABLE::v7
