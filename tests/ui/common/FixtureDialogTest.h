#pragma once
// A test fixture around a dialog of the controls fixture document (node 961,
// dialog 980), created in English for every test.

#include <gtest/gtest.h>

#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

namespace qh::uitest {

template <class Dialog>
class FixtureDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CUTMLString::InitLanguages(IDS_LANGUAGE_NAME); }
    void SetUp() override {
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(961));
        ASSERT_EQ(1033, CUTMLString::SetLanguage(1033));
        ASSERT_TRUE(dlg.Create(980, nullptr));
    }
    void TearDown() override { dlg.DestroyWindow(); }
    Dialog dlg;
};

}  // namespace qh::uitest
