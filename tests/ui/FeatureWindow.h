#pragma once
// The real main window for the options, add-in and preview tests: a session of its own
// over a temporary settings file and a music folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>

#include "TestSupport.h"
#include "core/Session.h"
#include "ui/MainWindow.h"

namespace sorv::test {

inline const QString kBasicPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");
inline const QString kAddinPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "addin/*.so");

class FeatureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<Session>(Q(dir_ / "config.ini"));
        std::filesystem::create_directory(Music(""));
    }
    void TearDown() override {
        window_.reset();
        session_.reset();
    }

    std::filesystem::path Music(const std::string& name) const { return dir_ / "music" / name; }

    TfrmMain& Start(const QString& plugins = kBasicPlugins) {
        window_ = std::make_unique<TfrmMain>(*session_, MainWindowOptions{plugins, Q(Music("")), {}});
        EXPECT_TRUE(window_->FormCreate());
        window_->SetMediaOptions({QStringLiteral("ao=null"), QStringLiteral("vo=null")});
        window_->show();
        QCoreApplication::processEvents();
        return *window_;
    }

    TempDir dir_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<TfrmMain> window_;
};

}  // namespace sorv::test
