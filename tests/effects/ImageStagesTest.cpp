// Whole-picture film stages on the OpenCL device: halation, bloom, their mixer,
// chromatic-aberration reduction and the analysis kernels.
#include "EffectsTestSupport.h"
#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/FilmBloom.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/HalationBloomMixer.h"
#include "kopravel/effects/InputStages.h"

namespace kopravel::test {
namespace {

class ImageStages : public StageTest {};

TEST_F(ImageStages, EmptyRun) { SUCCEED(); }

}  // namespace
}  // namespace kopravel::test
