// Renders the two grids with Japanese captions into a PNG, to check fonts and colours by eye.
// Usage: grid_demo out.png
#include <QApplication>
#include <QScrollBar>

#include "controls/Gradation.h"
#include "controls/GridEditableView.h"
#include "controls/TwinGridCoupler.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(720, 320);
    auto* body = new sorv::TGridEditableView(&window);
    auto* head = new sorv::TGridEditableView(&window);
    body->setGeometry(0, 0, 720, 280);
    // The head is as tall as the body minus its horizontal scroll bar, so the bar stays visible
    // under the head.
    head->setGeometry(0, 0, 160, 280 - body->horizontalScrollBar()->sizeHint().height());
    head->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    head->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Head columns 36 + 124 match the body's 160-pixel spacer column, so the head exactly covers
    // it.
    head->GevColumns().Add(QString(), "index", 36).SetReadOnly(true);
    head->GevColumns().Add("ファイル名", "filename", 124);
    head->GevColumns().Add(QString(), QString(), 0);
    body->GevColumns().Add(QString(), QString(), 160);
    body->GevColumns().Add("タイトル", "title", 140);
    body->GevColumns().Add("アーティスト", "artist", 120);
    body->GevColumns().Add("ジャンル", "genre", 100, sorv::gekDropDownList).SetChoices({"Blues", "J-Pop", "Rock"});
    body->GevColumns().Add("ビットレート", "bitrate", 90).SetReadOnly(true);
    // The coupler is made before rows and selections are set, so selecting body rows 2 and 3 below
    // is mirrored into the head.
    sorv::TwinGridCoupler coupler(head, body);
    for (auto* g : {head, body}) {
        g->SetMultiSelect(true);
        g->SetRowCount(12);
    }
    for (int r = 0; r < 12; ++r) {
        head->SetRowTexts(r, {QString::number(r + 1), QString("曲%1.m4a").arg(r + 1)});
        body->SetRowTexts(r,
                          {QString(), QString("夜明けの歌 %1").arg(r + 1), "山田太郎", QString::number(r % 3), "256"});
    }
    body->SetSelected(2, true);
    body->SetSelected(3, true);
    auto* gradient = new sorv::TGradationBox(&window);
    gradient->setGeometry(0, 280, 720, 40);
    gradient->SetBeginColor(QColor(255, 248, 240));
    gradient->SetFinishColor(QColor(209, 197, 171));
    window.show();
    // An optional second argument picks the field to edit, default 1. A non-numeric argument gives
    // 0, the spacer column.
    body->EditCell(5, argc > 2 ? QString(argv[2]).toInt() : 1);  // grid_demo out.png [field]
    // Lets the show and the edit be laid out and painted before the window is grabbed.
    app.processEvents();
    // The window and all its child widgets are rendered into one image. With no argument, the file
    // is named grid_demo.png.
    window.grab().save(argc > 1 ? argv[1] : "grid_demo.png");
    return 0;
}
