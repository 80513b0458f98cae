// Progress lines and held output: what reaches standard output.
#include "base/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string Printed(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(OutputTest, ARunOfProgressLinesEndsWithOneLineEnd) {
    EXPECT_EQ(Printed([] {
                  OutProgress("%d%%\r", 1);
                  OutProgress("%d%%\r", 2);
                  OutProgressEnd();
                  OutProgressEnd();
              }),
              "1%\r2%\r\n");
    // The caller's own line end ended the run already.
    EXPECT_EQ(Printed([] {
                  OutProgress("x\r");
                  OutText("\n");
                  OutProgressEnd();
              }),
              "x\r\n");
}

TEST(OutputTest, HeldLinesAreShownOnlyWhenReleasedAndProgressNever) {
    EXPECT_EQ(Printed([] {
                  HeldEvents held;
                  OutLine("dropped");
                  OutPrintf("%s\n", "dropped too");
              }),
              "");
    EXPECT_EQ(Printed([] {
                  HeldEvents held;
                  OutLine("kept");
                  OutProgress("50%%\r");
                  held.Release();
                  OutLine("after");
                  OutProgressEnd();  // no progress line was shown
              }),
              "kept\nafter\n");
    // An inner hold released goes to the outer one.
    EXPECT_EQ(Printed([] {
                  HeldEvents outer;
                  {
                      HeldEvents inner;
                      OutLine("inner");
                      inner.Release();
                  }
                  OutLine("outer");
                  outer.Release();
              }),
              "inner\nouter\n");
}

}  // namespace
