/*
 * Tests the modal user interface on two levels. A scripted implementation, installed as the one
 * that ModalUi() returns, answers from prepared queues and logs each call, so callers can be
 * checked without windows. The Qt implementation opens real windows. Its dialogs block, so each
 * test first queues a zero timer, which the dialog's own event loop then runs to operate it.
 * Notices do not block and are found among the application's top-level widgets.
 */
#include "platform/Guirequests.h"
#include "platform/Ixoapplication.h"
#include "platform/Modalui.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using Kind = TScriptedModalUi::Kind;

// Installs a scripted interface for one scope. SetModalUi takes ownership, and the raw pointer
// stays for filling in answers and reading the log. ui must be declared before previous, as
// members are initialised in that order and previous is built from ui. The destructor puts the
// former interface back, and the scripted one, returned and dropped there, is deleted with its
// log.
struct ScriptedUi {
    TScriptedModalUi *ui;
    std::unique_ptr<IModalUi> previous;
    ScriptedUi() : ui(new TScriptedModalUi), previous(SetModalUi(std::unique_ptr<IModalUi>(ui))) {}
    ~ScriptedUi() { SetModalUi(std::move(previous)); }
};

TEST(ModalUi, ScriptedAnswersComeInOrderPerKindThenCancel)
{
    ScriptedUi s;
    IModalUi &ui = ModalUi();
    ASSERT_EQ(&ui, s.ui);
    // Each kind of call has its own queue, so calls of different kinds may be mixed without
    // disturbing each other's order.
    s.ui->messageBoxAnswers = {IModalUi::Yes, IModalUi::No};
    s.ui->inputAnswers = {QString("42"), std::nullopt};
    s.ui->openFileAnswers = {"/tmp/a.wav"};
    s.ui->colorAnswers = {QColor(Qt::red)};
    s.ui->startProgramAnswers = {true};

    EXPECT_EQ(ui.MessageBox("T1", "first", IModalUi::YesNoCancel, IModalUi::Question), IModalUi::Yes);
    EXPECT_EQ(ui.InputBox("I", "Value", "1"), QString("42"));
    EXPECT_EQ(ui.MessageBox("T2", "second", IModalUi::YesNo, IModalUi::Warning), IModalUi::No);
    // The two scripted answers are used up, so the result is Cancel, even for a box that offers
    // only OK.
    EXPECT_EQ(ui.MessageBox("T3", "third", IModalUi::OkOnly, IModalUi::NoIcon), IModalUi::Cancel);
    // This empty answer is scripted, the next one comes from the exhausted queue. To the caller
    // both look like a cancelled box.
    EXPECT_EQ(ui.InputBox("I", "Again", ""), std::nullopt);
    EXPECT_EQ(ui.InputBox("I", "Unscripted", ""), std::nullopt);
    EXPECT_EQ(ui.OpenFileName("Open", "/tmp", "*.wav"), "/tmp/a.wav");
    EXPECT_EQ(ui.OpenFileName("Open", "/tmp", "*.wav"), "");
    EXPECT_EQ(ui.SaveFileName("Save", "/tmp", "*.wav"), "");
    EXPECT_EQ(ui.ChooseColor(Qt::black), QColor(Qt::red));
    EXPECT_EQ(ui.ChooseColor(Qt::black), std::nullopt);
    EXPECT_EQ(ui.ChooseFont(QFont()), std::nullopt);
    EXPECT_TRUE(ui.StartProgram("prog", {"-a", "b"}));
    EXPECT_FALSE(ui.StartProgram("prog", {}));
    EXPECT_FALSE(ui.OpenUrl("https://example.invalid/"));

    ui.SetClipboardText("copied");
    EXPECT_EQ(ui.ClipboardText(), "copied");
    QImage img(4, 3, QImage::Format_RGB32);
    ui.SetClipboardImage(img);
    EXPECT_EQ(s.ui->clipboardImage.size(), QSize(4, 3));

    const auto &log = s.ui->log;
    // 15 questions and requests plus the three clipboard calls, which are logged as well.
    // Unscripted calls count too, which is why StartProgram is at index 12 and OpenUrl at 14.
    ASSERT_EQ(log.size(), 18u);
    EXPECT_EQ(log[0].kind, Kind::MessageBox);
    EXPECT_EQ(log[0].title, "T1");
    EXPECT_EQ(log[0].text, "first");
    EXPECT_EQ(log[0].buttons, IModalUi::YesNoCancel);
    EXPECT_EQ(log[0].icon, IModalUi::Question);
    EXPECT_EQ(log[1].kind, Kind::InputBox);
    EXPECT_EQ(log[1].text, "Value");
    EXPECT_EQ(log[12].kind, Kind::StartProgram);
    EXPECT_EQ(log[12].title, "prog");
    // The arguments are logged as one text joined by spaces.
    EXPECT_EQ(log[12].text, "-a b");
    EXPECT_EQ(log[14].kind, Kind::OpenUrl);
    EXPECT_EQ(log[14].text, "https://example.invalid/");
}

TEST(ModalUi, ScriptedSaveDialogAnswersTheTypeAndLogsIt)
{
    ScriptedUi s;
    IModalUi &ui = ModalUi();
    // Three names but only two types: the third call finds no type answer and the fourth finds
    // neither.
    s.ui->saveFileAnswers = {"/tmp/a.png", "", "/tmp/c"};
    s.ui->saveFilterAnswers = {1, 2};
    const QString filter = "A (*.a);;B (*.b);;C (*.c)";

    int type = 0;
    EXPECT_EQ(ui.SaveFileName("Save", "/tmp", filter, &type), "/tmp/a.png");
    EXPECT_EQ(type, 1);
    // A cancelled dialog uses up its type answer too, so the answers stay paired with the names.
    EXPECT_EQ(ui.SaveFileName("Save", "/tmp", filter), "");
    // Differs from the 1 left by the first call, so the check shows that the offered value is what
    // stays.
    type = 2;
    EXPECT_EQ(ui.SaveFileName("Save", "/tmp", filter, &type), "/tmp/c");
    EXPECT_EQ(type, 2);  // unscripted: the type offered first stays
    EXPECT_EQ(ui.SaveFileName("Save", "/tmp", filter), "");

    const auto &log = s.ui->log;
    ASSERT_EQ(log.size(), 4u);
    // The log holds the type after the answer, not the one offered: the first call offered 0 and
    // logs 1. The third keeps its offered 2, and the last has neither an answer nor a type
    // argument and logs 0.
    const int logged[] = {1, 2, 2, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].kind, Kind::SaveFileName);
        EXPECT_EQ(log[i].filter, logged[i]) << i;
    }
}

TEST(ModalUi, SetModalUiReturnsThePreviousOneForRestoring)
{
    auto *first = new TScriptedModalUi;
    auto before = SetModalUi(std::unique_ptr<IModalUi>(first));
    auto *second = new TScriptedModalUi;
    auto prev = SetModalUi(std::unique_ptr<IModalUi>(second));
    // The caller now owns the first one again; it lives until prev goes out of scope.
    EXPECT_EQ(prev.get(), first);
    EXPECT_EQ(&ModalUi(), second);
    // The returned pointer is dropped, which deletes the second interface. Below, its address is
    // only compared.
    SetModalUi(std::move(before));
    EXPECT_NE(&ModalUi(), second);
}

TEST(ModalUi, ExceptionsAreShownInTheIxoErrorBox)
{
    ScriptedUi s;
    TIxoApplication::ShowException(std::make_exception_ptr(std::runtime_error("bad value")));
    // An int is not a std::exception and has no text to show, so the box falls back to a fixed
    // one.
    TIxoApplication::ShowException(std::make_exception_ptr(17));
    // From another thread the box waits for the GUI thread.
    std::thread worker([] { TIxoApplication::ShowException(QString("from worker"), QString("worker's cause")); });
    // The join returns although nobody serves the request yet, so the worker must not wait for the
    // box to be answered. The log still has two entries until this thread serves its requests.
    worker.join();
    EXPECT_EQ(s.ui->log.size(), 2u);
    ServeGuiRequests(0);
    ASSERT_EQ(s.ui->log.size(), 3u);
    const QString texts[] = {"bad value", "Unknown exception", "from worker"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.ui->log[i].kind, Kind::MessageBox);
        EXPECT_EQ(s.ui->log[i].title, "Ixo");
        EXPECT_EQ(s.ui->log[i].text, texts[i]);
        EXPECT_EQ(s.ui->log[i].buttons, IModalUi::OkOnly);
        EXPECT_EQ(s.ui->log[i].icon, IModalUi::Error);
        EXPECT_EQ(s.ui->log[i].cause, i == 2 ? QString("worker's cause") : QString());
    }
}

// A notice is one window per kind, its title and cause (the text itself without a cause): told
// again, the window shows the newest text and counts; closed, the next one opens a new window.
TEST(ModalUi, QtNoticesAreOneWindowForEachKindWithTheNewestTextAndTheCount)
{
    // Collects the visible message boxes. Closed ones that still exist are skipped. Two boxes with
    // the same text would fall together in the map, so the windows expected in a case need
    // different texts.
    const auto shown = [] {
        QMap<QString, QMessageBox *> boxes;  // by text
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                boxes.insert(box->text(), box);
        return boxes;
    };
    struct Told {
        const char *title, *text, *cause;
    };
    struct Case {
        const char *what;
        std::vector<Told> told;
        // The windows left open, by text, and the count each shows (1: none shown).
        std::vector<std::pair<const char *, int>> windows;
    };
    // In the second case the window for the unit opens with S-1 and is told again with S-2, so it
    // shows S-2 and a count of 2, while the disk's window in between stays at 1. The last case has
    // the same word once as a text and once as a cause, and these must not be merged.
    const Case cases[] = {
        {"one cause, texts of three units",
         {{"Ixo", "unit S-1 failed", "unit"}, {"Ixo", "unit S-2 failed", "unit"}, {"Ixo", "unit S-3 failed", "unit"}},
         {{"unit S-3 failed", 3}}},
        {"another cause, another window",
         {{"Ixo", "unit S-1 failed", "unit"}, {"Ixo", "disk full", "disk"}, {"Ixo", "unit S-2 failed", "unit"}},
         {{"unit S-2 failed", 2}, {"disk full", 1}}},
        {"one cause under two titles",
         {{"Ixo", "S-1", "unit"}, {"Recorder", "S-2", "unit"}},
         {{"S-1", 1}, {"S-2", 1}}},
        {"without a cause, each text is its own kind",
         {{"Ixo", "S-1", ""}, {"Ixo", "S-2", ""}, {"Ixo", "S-1", ""}},
         {{"S-1", 2}, {"S-2", 1}}},
        {"a cause is no text",
         {{"Ixo", "unit", ""}, {"Ixo", "S-1", "unit"}},
         {{"unit", 1}, {"S-1", 1}}},
    };
    // One object serves all cases, so windows and counts would carry over if a case left them
    // open.
    TQtModalUi ui;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const Told &t : c.told)
            ui.ShowNotice(t.title, t.text, IModalUi::Warning, t.cause);
        const QMap<QString, QMessageBox *> boxes = shown();
        EXPECT_EQ(boxes.size(), qsizetype(c.windows.size())) << boxes.keys().join(u'|').toStdString();
        for (const auto &[text, count] : c.windows) {
            // Gives null for a text that no window shows, for instance when the older text was
            // kept.
            QMessageBox *box = boxes.value(text);
            ASSERT_NE(box, nullptr) << text;
            EXPECT_EQ(box->informativeText(), count == 1 ? QString() : QString("Told %1 times.").arg(count));
        }
        // Closing ends the kind's count. Several cases tell the same title and cause, and without
        // this the second one would count on from the first.
        for (QMessageBox *box : boxes)
            box->close();
    }
    // Closed, a kind opens a window of its own again.
    ui.ShowNotice("Ixo", "unit S-4 failed", IModalUi::Warning, "unit");
    ASSERT_EQ(shown().size(), 1);
    EXPECT_TRUE(shown().first()->informativeText().isEmpty());
    shown().first()->close();
}

// Notices of many kinds open one beside the other: none covers the title corner of one open before
// it, and all are on the screen, also once they reach its edge. Each belongs to the main window,
// not to the notice that was active when it opened: closing that one leaves it open.
TEST(ModalUi, QtNoticesOfManyKindsAllStayInSight)
{
    QWidget main;
    // In the screen's bottom right corner, so that the notices soon reach its edge.
    const QRect screen = main.screen()->availableGeometry();
    // bottomRight() is the last pixel inside the rectangle, so going back 599 and 399 makes a
    // window of 600 by 400 end exactly in the corner.
    main.setGeometry(QRect(screen.bottomRight() - QPoint(599, 399), QSize(600, 400)));
    main.show();
    main.activateWindow();
    QApplication::processEvents();
    // The check on ownership below means something only if the main window is the active one when
    // the first notice opens.
    ASSERT_EQ(QApplication::activeWindow(), &main);
    // Finds the visible box that is not in the list yet, or gives a null pointer. QPointer turns
    // null when its box is deleted, which the end of the test relies on.
    const auto newest = [](const QList<QPointer<QMessageBox>> &known) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && !known.contains(box))
                return QPointer<QMessageBox>(box);
        return QPointer<QMessageBox>();
    };
    TQtModalUi ui;
    QList<QPointer<QMessageBox>> told;
    for (int n = 0; n < 12; ++n) {
        // The number makes each text a kind of its own, so a new window opens every time. The
        // repeated words, 0 to 12 of them, vary the size of the windows.
        ui.ShowNotice("Ixo", QString("Notice %1:%2").arg(n).arg(QString(" word").repeated(3 * (n % 5))),
                      IModalUi::Warning);
        QApplication::processEvents();
        told.append(newest(told));
        ASSERT_TRUE(told.last()) << n;
    }
    // Compares each notice with all those opened before it. Only the top left corner of the
    // earlier frame must stay free; overlapping elsewhere is allowed.
    for (int later = 0; later < told.size(); ++later) {
        const QRect r = told[later]->frameGeometry();
        EXPECT_TRUE(screen.contains(r)) << later;
        for (int earlier = 0; earlier < later; ++earlier)
            EXPECT_FALSE(r.contains(told[earlier]->frameGeometry().topLeft())) << earlier << " under " << later;
    }
    told.first()->close();
    // Carries out pending deletions now instead of in some later event loop. A notice that was a
    // child of the closed one would be destroyed with it, and its pointer would be null in the
    // loop below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int n = 1; n < told.size(); ++n) {
        EXPECT_TRUE(told[n] && told[n]->isVisible()) << n;
        if (told[n])
            told[n]->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Clicks the given standard button of the message box once it is shown.
void clickWhenShown(QMessageBox::StandardButton button)
{
    // Has to be called before the box is opened, since opening it blocks. The timer fires in the
    // box's own event loop, after this function has returned, so the button is captured by value.
    QTimer::singleShot(0, [button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(button)->click();
    });
}

TEST(ModalUi, QtMessageBoxOffersTheButtonsAndReturnsTheChoice)
{
    struct Case {
        IModalUi::Buttons buttons;
        QMessageBox::StandardButton click;
        IModalUi::Button expected;
    };
    // button() gives null for a button the box does not have, so each click must belong to the set
    // in its row.
    const Case cases[] = {
        {IModalUi::OkOnly, QMessageBox::Ok, IModalUi::Ok},
        {IModalUi::OkCancel, QMessageBox::Cancel, IModalUi::Cancel},
        {IModalUi::YesNo, QMessageBox::Yes, IModalUi::Yes},
        {IModalUi::YesNoCancel, QMessageBox::No, IModalUi::No},
        {IModalUi::RetryCancel, QMessageBox::Retry, IModalUi::Retry},
        {IModalUi::AbortRetryIgnore, QMessageBox::Ignore, IModalUi::Ignore},
        {IModalUi::AbortRetryIgnore, QMessageBox::Abort, IModalUi::Abort},
    };
    TQtModalUi ui;
    for (const Case &c : cases) {
        clickWhenShown(c.click);
        EXPECT_EQ(ui.MessageBox("Ixo", "text", c.buttons, IModalUi::Warning), c.expected);
    }
}

TEST(ModalUi, QtInputBoxReturnsTextOnOkAndNothingOnCancel)
{
    TQtModalUi ui;
    for (bool accept : {true, false}) {
        QTimer::singleShot(0, [accept] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The text is entered in both passes, so the cancelled one shows that neither the
            // typed text nor the default comes back.
            dialog->setTextValue("1.25");
            accept ? dialog->accept() : dialog->reject();
        });
        auto answer = ui.InputBox("Name", "Value", "0");
        if (accept)
            EXPECT_EQ(answer, QString("1.25"));
        else
            EXPECT_EQ(answer, std::nullopt);
    }
}

TEST(ModalUi, QtSaveDialogReportsTheChosenType)
{
    // A fresh, empty directory: the name entered below cannot exist yet, so the dialog has no
    // reason to ask about overwriting.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString filter = "Jpeg (*.jpeg);;Png (*.png);;Bitmap 24bit (*.bmp)";
    TQtModalUi ui;
    struct Case {
        int offered;
        int pick;  // -1: cancel
        int expected;
    };
    // Types are zero-based positions in the filter list. In the third row the dialog is cancelled
    // and the offered 1 must stay as it was.
    const Case cases[] = {{0, 1, 1}, {2, 0, 0}, {1, -1, 1}, {1, 2, 2}};
    for (const Case &c : cases) {
        QString offeredType;
        // References to the locals are enough here, because the timer runs inside the SaveFileName
        // call below, while they are all alive.
        QTimer::singleShot(0, [&, c] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Read before another type is picked, to prove that the dialog opened with the offered
            // one.
            offeredType = dialog->selectedNameFilter();
            if (c.pick < 0) {
                dialog->reject();
                return;
            }
            dialog->selectNameFilter(filter.split(";;").at(c.pick));
            dialog->selectFile(dir.filePath("graph"));
            // The cast is needed because accept() is protected in QFileDialog but public in
            // QDialog. The call is virtual, so it still reaches the file dialog's version.
            static_cast<QDialog *>(dialog)->accept();  // the file dialog's own accept reads its fields
        });
        int type = c.offered;
        const QString name = ui.SaveFileName("Export graph", dir.path(), filter, &type);
        EXPECT_EQ(offeredType, filter.split(";;").at(c.offered));
        // Only a cancelled dialog gives an empty name. The exact name is left open, since the test
        // enters it without a suffix.
        EXPECT_EQ(name.isEmpty(), c.pick < 0);
        EXPECT_EQ(type, c.expected) << c.offered << " " << c.pick;
    }
}

TEST(ModalUi, QtClipboardRoundTrip)
{
    TQtModalUi ui;
    // Replaces whatever text the clipboard held; the test does not put it back.
    ui.SetClipboardText("trace 1");
    EXPECT_EQ(ui.ClipboardText(), "trace 1");
}

} // namespace
