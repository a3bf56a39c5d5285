// Add-in plug-ins built by the test tree, loaded into the real window: their commands in
// every placement, and what their commands read and change through the track table.
#include <QAction>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>

#include "FeatureWindow.h"
#include "controls/GridEditableView.h"
#include "data/Tracks.h"
#include "platform/DynamicLibrary.h"
#include "ui/ConfigDialog.h"

#include <QTreeWidget>

namespace sorv {
namespace {

using test::Q;
using test::ScriptedMessages;
using test::WriteFileBytes;

class AddinWindowTest : public test::FeatureWindow {
protected:
    void SetUp() override {
        FeatureWindow::SetUp();
        // Red top-left pixel, green elsewhere.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::green);
        image.setPixelColor(0, 0, Qt::red);
        image_ = Q(dir_ / "tool.png");
        ASSERT_TRUE(image.save(image_));
        qputenv("SORVANE_TEST_ADDIN_IMAGE", image_.toUtf8());
        WriteFileBytes(Music("a.adn"), "");
        WriteFileBytes(Music("b.adn"), "");
    }
    void TearDown() override {
        FeatureWindow::TearDown();
        qunsetenv("SORVANE_TEST_ADDIN_IMAGE");
    }

    TfrmMain& StartAddins() {
        // Refused names: one message each, naming the plug-in and the name.
        for (int i = 0; i < 3; ++i) messages_.Answer(MsgResult::Ok);
        TfrmMain& w = Start(test::kAddinPlugins);
        // The tab of the add-in's own files holds them.
        for (int i = 0; i < w.tsMode()->count(); ++i)
            if (w.tsMode()->tabText(i) == QStringLiteral("Add-in tags")) w.tsMode()->setCurrentIndex(i);
        return w;
    }

    // The log of add-in `id`, "key=value" lines, as a map (the last value of a key wins).
    QMap<QString, QString> Log(int id) {
        DynamicLibrary lib;
        EXPECT_TRUE(lib.Open(sorv::test::Q(sorv::test::TestPluginDir() / "addin/addin%1.so").arg(id).toUtf8()));
        auto log = reinterpret_cast<const char* (*)()>(lib.Symbol("AddinLog"));
        QMap<QString, QString> values;
        if (!log) return values;
        for (const QString& line : QString::fromUtf8(log()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf(u'=');
            values.insert(line.left(eq), line.mid(eq + 1));
        }
        return values;
    }
    QStringList Clicks(int id) {
        DynamicLibrary lib;
        EXPECT_TRUE(lib.Open(sorv::test::Q(sorv::test::TestPluginDir() / "addin/addin%1.so").arg(id).toUtf8()));
        auto log = reinterpret_cast<const char* (*)()>(lib.Symbol("AddinLog"));
        QStringList clicks;
        for (const QString& line : QString::fromUtf8(log ? log() : "").split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(QStringLiteral("clicked="))) clicks << line.mid(8);
        return clicks;
    }
    QAction* ToolButton(TfrmMain& w, const QString& tip) {
        for (QAction* a : w.tbTool()->actions())
            if (a->toolTip() == tip) return a;
        return nullptr;
    }

    ScriptedMessages messages_;
    QString image_;
};

QStringList Texts(const QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

TEST_F(AddinWindowTest, CommandsGoToEveryPlacement) {
    TfrmMain& w = StartAddins();
    const QMap<QString, QString> log = Log(1);
    for (const char* key : {"add_export1", "add_import", "add_function", "add_tagedit", "add_settings", "add_tool",
                            "add_tool_icon", "add_tool_bitmap", "add_hidden"})
        EXPECT_EQ(log.value(QString::fromLatin1(key)), QStringLiteral("0")) << key;
    EXPECT_EQ(Log(2).value(QStringLiteral("add_export2")), QStringLiteral("0"));

    // Names in use or no identifiers are refused with a message and -1; nothing is added.
    for (const char* key : {"add_taken", "add_again", "add_bad"})
        EXPECT_EQ(log.value(QString::fromLatin1(key)), QStringLiteral("-1")) << key;
    ASSERT_EQ(messages_.shown.size(), 3u);
    const char* refused[] = {"miSave", "adExport1", "1st item"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(messages_.shown[i].text.contains(QStringLiteral("addin1.so"))) << messages_.shown[i].text.toStdString();
        EXPECT_TRUE(messages_.shown[i].text.contains(QStringLiteral("「%1」").arg(QString::fromLatin1(refused[i]))));
        EXPECT_EQ(messages_.shown[i].icon, MsgIcon::Error);
    }
    EXPECT_EQ(messages_.unexpected, 0);
    EXPECT_EQ(w.Action(QStringLiteral("miSave"))->text(), QStringLiteral("タグの保存(&S)"));

    // Export holds both add-ins' items in loading order; export and import are enabled.
    int first = -1, second = -1;
    for (int i = 0; i < session_->Plugins().Count(); ++i) {
        if (session_->Plugins().Item(i).FileName == QStringLiteral("addin1.so")) first = i;
        if (session_->Plugins().Item(i).FileName == QStringLiteral("addin2.so")) second = i;
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    QAction* exportMenu = w.Action(QStringLiteral("miExport"));
    EXPECT_TRUE(exportMenu->isEnabled());
    EXPECT_EQ(Texts(exportMenu->menu()), first < second ? QStringList({"Export 1", "Export 2"})
                                                        : QStringList({"Export 2", "Export 1"}));
    EXPECT_TRUE(w.Action(QStringLiteral("miImport"))->isEnabled());
    EXPECT_EQ(Texts(w.Action(QStringLiteral("miImport"))->menu()), QStringList({"Import"}));
    // Functions: after its separator, with the stock picture for an unknown image kind.
    const QStringList functions = Texts(w.Action(QStringLiteral("mnFunction"))->menu());
    ASSERT_GE(functions.size(), 2);
    EXPECT_EQ(functions.mid(functions.size() - 2), QStringList({"-", "テスト"}));
    EXPECT_FALSE(w.Action(QStringLiteral("adProbe"))->icon().isNull());
    EXPECT_EQ(Texts(w.Action(QStringLiteral("mnTagEdit"))->menu()).last(), QStringLiteral("Add again"));
    // Settings: after the line that follows the menu's own items.
    EXPECT_EQ(Texts(w.Action(QStringLiteral("mnSetting"))->menu()),
              QStringList({"オプション(&O)", "プラグイン一覧(&L)", "-", "Remove first"}));

    // Tool buttons at the right end: no image; the image file; the same, its corner colour clear.
    QAction* plain = ToolButton(w, QStringLiteral("Tool"));
    QAction* icon = ToolButton(w, QStringLiteral("Picture"));
    QAction* bitmap = ToolButton(w, QStringLiteral("Clear picture"));
    ASSERT_TRUE(plain && icon && bitmap);
    EXPECT_TRUE(plain->icon().isNull());
    const QImage solid = icon->icon().pixmap(16, 16).toImage();
    const QImage clear = bitmap->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(solid.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(clear.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(clear.pixelColor(8, 8), QColor(Qt::green));
    EXPECT_EQ(w.tbTool()->actions().last(), bitmap);
    // A tool button gives its name back; an item placed nowhere keeps its name, shown nowhere.
    EXPECT_EQ(w.Action(QStringLiteral("adToolIcon")), nullptr);
    QAction* hidden = w.Action(QStringLiteral("adHidden"));
    ASSERT_NE(hidden, nullptr);
    for (QObject* holder : hidden->associatedObjects()) EXPECT_EQ(qobject_cast<QMenu*>(holder), nullptr);

    // Every command runs its procedure.
    w.Action(QStringLiteral("adExport1"))->trigger();
    w.Action(QStringLiteral("adImport"))->trigger();
    plain->trigger();
    hidden->trigger();
    EXPECT_EQ(Clicks(1), QStringList({"export1", "import", "tool", "hidden"}));
    w.Action(QStringLiteral("adExport2"))->trigger();
    EXPECT_EQ(Clicks(2), QStringList({"export2"}));
    w.miAddinClick(&w);  // not an item or a button: nothing runs
    EXPECT_EQ(Clicks(1).size(), 4);

    // Named add-in items are commands of the shortcut editor; unnamed ones are not.
    TfrmConfig* dialog = w.frmConfig();
    EXPECT_FALSE(dialog->tvMenus()->findItems(QStringLiteral("Export 1"), Qt::MatchRecursive).isEmpty());
    EXPECT_TRUE(dialog->tvMenus()->findItems(QStringLiteral("Remove first"), Qt::MatchRecursive).isEmpty());
}

TEST_F(AddinWindowTest, TheTrackTableReadsAndChangesTracks) {
    TfrmMain& w = StartAddins();
    ASSERT_EQ(session_->Tracks().Count(), 2);
    EXPECT_FALSE(w.windowTitle().endsWith(QStringLiteral(" *")));
    const int tempoColumn = w.Gev()->GevColumns().IndexOfField(QStringLiteral("tempo"));
    ASSERT_GT(tempoColumn, 0);
    w.Gev()->SetSelected(0, true);
    w.Gev()->EditCell(0, tempoColumn);

    w.Action(QStringLiteral("adProbe"))->trigger();
    const QMap<QString, QString> log = Log(1);
    const QMap<QString, QString> expected{
        {"count", "2"},
        {"filename_rc", "0"},
        {"filename", "a.adn"},
        {"missing_rc", "-100"},
        {"missing_zero", "1"},
        {"tempo_rc", "0"},
        {"tempo", "180.5"},
        {"locked_rc", "-100"},
        {"fields0", "0"},
        {"fields", "6"},
        {"field0", "title"},
        {"fields2", "2"},
        {"selected0", "-1"},
        {"path_rc", QString::number(Q(Music("a.adn")).toUtf8().size())},
        {"path_cut", Q(Music("a.adn")).left(4)},
        {"editing_rc", "5"},
        {"editing_row", "0"},
        {"editing_field", "tempo"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(log.value(it.key()), it.value()) << it.key().toStdString();
    // Rows outside the list: -100, zeroed records, buffers left alone, nothing removed.
    for (const char* row : {"2", "-1"}) {
        for (const char* key : {"bad_value", "bad_path", "bad_set", "bad_selected", "bad_fields", "bad_delete"})
            EXPECT_EQ(log.value(QString::fromLatin1(key) + QLatin1String(row)), QStringLiteral("-100")) << key << row;
        EXPECT_EQ(log.value(QStringLiteral("bad_value_zero") + QLatin1String(row)), QStringLiteral("1"));
        EXPECT_EQ(log.value(QStringLiteral("bad_path_untouched") + QLatin1String(row)), QStringLiteral("1"));
    }
    EXPECT_EQ(session_->Tracks().Count(), 2);
    // The stored value shows in the grid and in the editor holding the cell; the window is modified.
    EXPECT_EQ(w.Gev()->Cell(0, tempoColumn), QStringLiteral("180.5"));
    EXPECT_EQ(w.Gev()->InplaceEdit().EditorText(), QStringLiteral("180.5"));
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" *")));
    EXPECT_TRUE(session_->Tracks().Item(0).Modified());
}

TEST_F(AddinWindowTest, AddedPathsAreListedAgainAndRowsRemoved) {
    TfrmMain& w = StartAddins();
    ASSERT_EQ(session_->Tracks().Count(), 2);
    // Adding a listed path lists it a second time after the reload.
    w.Action(QStringLiteral("adAgain"))->trigger();
    EXPECT_EQ(Log(1).value(QStringLiteral("add_rc")), QStringLiteral("0"));
    EXPECT_EQ(Log(1).value(QStringLiteral("reload_rc")), QStringLiteral("0"));
    ASSERT_EQ(session_->Tracks().Count(), 3);
    int copies = 0;
    for (int i = 0; i < 3; ++i) copies += session_->Tracks().Item(i).FileName() == Q(Music("a.adn"));
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(w.Gev()->RowCount(), 3);

    // The unnamed settings item removes the first row.
    QAction* remove = w.Action(QStringLiteral("mnSetting"))->menu()->actions().last();
    remove->trigger();
    EXPECT_EQ(Log(1).value(QStringLiteral("delete_rc")), QStringLiteral("0"));
    EXPECT_EQ(session_->Tracks().Count(), 2);
    EXPECT_EQ(w.Gev()->RowCount(), 2);
}

}  // namespace
}  // namespace sorv
