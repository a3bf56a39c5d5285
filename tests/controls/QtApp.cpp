/*
 * Registers one gtest global environment that creates a QApplication before the first test and
 * deletes it after the last, using the offscreen platform unless QT_QPA_PLATFORM is already set.
 * ShowActive shows a window and waits for it to become active, failing the calling test when
 * activation never comes.
 */
#include "QtApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace sorv::test {

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "controls_test";
    // argv_ points into name_, a member, so both arguments outlive the QApplication, which needs
    // argc and argv to stay valid while it exists.
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void ShowActive(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

}  // namespace sorv::test
