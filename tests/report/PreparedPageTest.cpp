#include "report/PreparedPage.h"

#include <gtest/gtest.h>

TEST(PreparedPage, A4WithTenMillimetreMarginsIsTheEnginesPrintableWidth) {
    EXPECT_NEAR((210.0 - 20.0) * qrx::report::UnitsPerMm, 718.11, 0.01);
}
