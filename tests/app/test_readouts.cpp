// The instrument's status bar as a person reads it: the cursor read-out of an analyzer made from the
// main frame is shown whole at the window's default size.
#include "Instrumenttesthelpers.h"
#include "instruments/analyzer/Analyzer_frm.h"

#include <QLabel>
#include <QStatusBar>

namespace {

class Readouts : public FrameTest
{
};

TEST_F(Readouts, CursorReadOutOfAnAnalyzerIsShownWhole)
{
    auto *a = qobject_cast<TAnalyzerForm *>(frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1));
    ASSERT_NE(a, nullptr);
    {
        // A spectrum with its 1 kHz bin at the cursor, both channels at a level with every digit.
        auto d = a->Data();
        const int n = int(d->traceX.size());
        ASSERT_GT(n, 100);
        d->traceCount = n - 1;
        for (int i = 0; i < n; ++i) {
            d->traceX[i] = float(10.0 * i);
            d->traceA[i] = -123.45f;
            d->traceB[i] = -118.76f;
        }
    }
    a->settings.cursorMode = true;
    a->cursorIndex = 100;
    a->Redraw();
    const QString text = a->StatusText(2);
    ASSERT_TRUE(text.startsWith(QStringLiteral("Freq: 1000 Hz")) && text.contains(QStringLiteral("Ch B")))
        << text.toStdString();
    const QList<QLabel *> panels = a->StatusBar1->findChildren<QLabel *>();
    QLabel *readout = nullptr;
    for (QLabel *panel : panels)
        if (panel->text() == text)
            readout = panel;
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(a->parentWidget()->size(), QSize(600, 450)) << "the window's default size";
    EXPECT_GE(readout->contentsRect().width(), readout->fontMetrics().horizontalAdvance(text));
}

} // namespace
