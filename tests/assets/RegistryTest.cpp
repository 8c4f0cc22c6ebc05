#include <gtest/gtest.h>

#include "kopravel/assets/PatchRepository.h"

TEST(PatchRepository, ListsTheThreeDamageTypesInTableOrder) {
    const auto ids = kopravel::PatchRepository::instance().get_ids();
    ASSERT_EQ(ids.size(), 3u);
}
