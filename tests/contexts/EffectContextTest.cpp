#include <gtest/gtest.h>

#include "kopravel/ofx/HalationContext.h"
#include "kopravel/ofx/Identity.h"

using namespace kopravel::ofx;

// The factory's contexts describe only: they have no effect, hence no plug-in instance.
TEST(EffectContext, DescribingContextHasNoInteraction) {
    HalationContext context(identity::kToolMask, identity::kMainTool, nullptr, nullptr, false);
    EXPECT_EQ(context.get_effect(), nullptr);
    EXPECT_EQ(context.get_interaction(), nullptr);
}
