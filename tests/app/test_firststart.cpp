// The first start as a person meets it: the property window docked at the right edge below the
// ribbon, wide enough for an instrument's captions and values; a new instrument window of its default
// size wholly inside the workspace beside it, and in a small workspace fitted into it; input boxes
// wide enough for their titles.
#include "Instrumenttesthelpers.h"
#include "app/Docksites.h"
#include "app/Ribbon.h"
#include "framework/Objectprop_frm.h"
#include "framework/Proprow.h"
#include "framework/Propertydescriptor.h"
#include "framework/Proprowbox.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

namespace {

class FirstStart : public FrameTest
{
  protected:
    QRect Workspace() const { return frame->MdiArea()->viewport()->rect(); }
    static QRect WindowOf(const TBaseIxoInstrumentForm *form) { return form->parentWidget()->geometry(); }

    // Every caption, text and choice of form's rows in the property window shows whole.
    void ExpectRowsReadWhole(TBaseIxoInstrumentForm *form)
    {
        auto *inspector = qobject_cast<TObjectPropForm *>(frame->PropertyWindow());
        ASSERT_TRUE(SpinUntil([&] { return inspector->ShownForm == form && !inspector->IsLoading(); }));
        QCoreApplication::processEvents();
        const std::string name = form->Name().toStdString();
        int checked = 0;
        for (TPropertyRow *row : inspector->ScrollBox1->Rows()) {
            if (row->type == ptSection || row->height() < 10)
                continue;
            const auto fits = [&](QWidget *part, const QString &text, int padding) {
                EXPECT_LE(part->fontMetrics().horizontalAdvance(text) + padding, part->width())
                    << name << " " << row->caption.toStdString() << ": '" << text.toStdString() << "'";
                ++checked;
            };
            QLabel *label = row->LabelPanel;
            if (label->wordWrap()) {
                // Wrapped: every line inside the label, no word wider than it.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << name << " " << row->caption.toStdString();
                for (const QString &word : label->text().split(u' ', Qt::SkipEmptyParts))
                    fits(label, word, 0);
            } else {
                fits(label, label->text(), 0);
            }
            if (row->PropText && row->type != ptMultiLine && row->type != ptOpenFile && row->type != ptSaveFile)
                fits(row->PropText, row->PropText->text(), 6);
            if (row->PropCombo && row->PropCombo->currentIndex() >= 0 && row->type != ptLineStyle &&
                row->type != ptLineSize)
                fits(row->PropCombo, row->PropCombo->currentText(), 24);
        }
        EXPECT_GT(checked, 5) << name;
    }
};

TEST_F(FirstStart, PropertyWindowDocksRightAndAnInstrumentOpensWhollyBesideIt)
{
    QDockWidget *dock = frame->DockSites()->PropertyDock;
    SpinUntil([&] { return dock->width() >= 280; }); // the dock takes its width once laid out
    EXPECT_EQ(frame->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_FALSE(dock->isFloating());
    EXPECT_TRUE(dock->isVisible());
    EXPECT_GE(dock->width(), 280);
    EXPECT_GE(dock->geometry().top(), frame->Ribbon()->geometry().bottom()) << "never over the ribbon";

    TBaseIxoInstrumentForm *a = frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(WindowOf(a).size(), QSize(600, 450).boundedTo(Workspace().size()))
        << "its default size, cut to the workspace of the maximised main window";
    EXPECT_TRUE(Workspace().contains(WindowOf(a)));

    ExpectRowsReadWhole(a);
}

// At the dock's first width every caption and value of every instrument's rows reads whole: a long
// caption wraps onto a taller row, a drop-down list takes the room its longest choice needs.
TEST_F(FirstStart, EveryInstrumentsRowsReadWholeAtTheFirstDockWidth)
{
    struct Make {
        const char *name;
        int kind, subkind;
    };
    const Make makes[] = {{"Impulse1", 2, 0},  {"Generator1", 6, 10}, {"Scope1", 4, 1},     {"Distortion1", 5, 40},
                          {"Lcr1", 5, 60},     {"Sine1", 1, 1},       {"Rta1", 3, 2},       {"Recorder1", 10, 2},
                          {"Voltage1", 5, 20}, {"Sweep1", 6, 30},     {"Noise1", 6, 20},    {"OperatorPanel", 100, 0}};
    for (const Make &m : makes) {
        TBaseIxoInstrumentForm *form = frame->CreateInstrument(QString::fromLatin1(m.name), m.kind, m.subkind);
        ASSERT_NE(form, nullptr) << m.name;
        ExpectRowsReadWhole(form);
    }
}

// The empty workspace says how to begin: with no set open File > New or a set to open, with a set
// and no window an instrument from the Home tab; it says it whole in the middle of the workspace,
// and gives way to the first window.
TEST_F(FirstStart, TheEmptyWorkspaceSaysHowToBegin)
{
    auto *hint = frame->MdiArea()->viewport()->findChild<QLabel *>(QStringLiteral("WorkspaceHint"));
    ASSERT_NE(hint, nullptr);
    const auto shownWhole = [&](const char *state) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(hint->isVisible()) << state;
        EXPECT_TRUE(Workspace().contains(hint->geometry())) << state;
        EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << state;
        EXPECT_NEAR(hint->geometry().center().x(), Workspace().center().x(), 2) << state;
    };
    frame->CloseMeasurementSet();
    frame->RefreshCommands();
    shownWhole("no set");
    EXPECT_TRUE(hint->text().contains(QStringLiteral("File > New"))) << hint->text().toStdString();
    EXPECT_TRUE(hint->text().contains(QStringLiteral("File > Open"))) << hint->text().toStdString();
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Recent Measurements"))) << hint->text().toStdString();

    rui->inputAnswers.push_back(QStringLiteral("Untitled"));
    Trigger("actNew");
    shownWhole("an empty set");
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Home tab"))) << hint->text().toStdString();

    frame->resize(640, 480);
    ASSERT_TRUE(SpinUntil([&] { return Workspace().width() < 600; }));
    shownWhole("a small workspace");

    TBaseIxoInstrumentForm *a = frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    ASSERT_NE(a, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hint->isVisible()) << "a window open";
    frame->CloseMeasurementSet();
    frame->RefreshCommands();
    shownWhole("closed again");
}

TEST_F(FirstStart, ANewWindowFitsIntoASmallWorkspace)
{
    frame->resize(640, 480);
    ASSERT_TRUE(SpinUntil([&] { return Workspace().width() < 600; }));
    for (const auto &[name, subkind] : {std::pair{"Analyzer1", 1}, std::pair{"Analyzer2", 2}}) {
        TBaseIxoInstrumentForm *a = frame->CreateInstrument(QString::fromLatin1(name), 3, subkind);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(Workspace().contains(WindowOf(a))) << name;
    }
}

TEST_F(FirstStart, AnInputBoxIsWideEnoughForItsTitle)
{
    TQtModalUi real;
    for (const QString &title :
         {QStringLiteral("New measurement set"),
          QStringLiteral("A title far longer than the smallest box would show whole")}) {
        int width = 0, needed = 0;
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
                width = box->width();
                needed = box->fontMetrics().horizontalAdvance(title);
                box->reject();
            }
        });
        EXPECT_FALSE(
            real.InputBox(title, QStringLiteral("Measurement set name"), QStringLiteral("Untitled")));
        EXPECT_GE(width, 350) << title.toStdString();
        EXPECT_GE(width, needed + 100) << title.toStdString() << ": room for the title bar's buttons";
    }
}

} // namespace
