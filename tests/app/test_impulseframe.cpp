// The impulse-response instrument in the real main frame: made by its ribbon command, measured with
// Start through the loopback device, kept as a memory overlay, saved in a measurement set and read
// back with its response and overlay.
#include "Impulseframetest.h"

#include "framework/Ixomessages.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <tuple>

namespace {

TEST_F(ImpulseFrame, RibbonMeasuresKeepsAnOverlayAndTheSetBringsItBack)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(frame->ActiveInstrument(), f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Speaker - Impulse Response"));
    ASSERT_TRUE(Enabled("actStart"));

    Trigger("actStart");
    EXPECT_TRUE(f->IsRunning());
    EXPECT_TRUE(Enabled("actStop"));
    EXPECT_FALSE(Enabled("actDataProcess")) << "not while measuring";
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
    ASSERT_TRUE(f->MeasurementValid());
    std::vector<float> measured;
    {
        auto d = f->Data();
        EXPECT_FLOAT_EQ(std::abs(d->impulseResponse[144]), 32767.0f);
        measured.assign(d->impulseResponse.begin(), d->impulseResponse.begin() + d->impulseLength);
        EXPECT_EQ(d->traceCount, 8192);
    }
    EXPECT_TRUE(frame->Mset.modified);
    EXPECT_TRUE(Enabled("actDataProcess"));

    ui->inputAnswers.push_back(QStringLiteral("First"));
    Trigger("actSetMeasurementasOverlay");
    EXPECT_EQ(f->MemoryCount(), 1);

    frame->Mset.saveMemoryData = 1;
    const QString file = dir.filePath(QStringLiteral("speaker.ixm"));
    ui->saveFileAnswers = {file};
    Trigger("actSaveas");
    ASSERT_TRUE(QFileInfo::exists(file));
    frame->CloseMeasurementSet();
    EXPECT_EQ(Only(), nullptr);

    ui->openFileAnswers = {file};
    Trigger("actOpen");
    TImpulseMeasureForm *g = Only();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->IsRunning()) << "a read set starts nothing";
    EXPECT_EQ(g->MemoryCount(), 1);
    EXPECT_DOUBLE_EQ(g->settings.sampleRate, 48000);
    auto d = g->Data();
    ASSERT_EQ(d->impulseLength, 16384);
    EXPECT_EQ(std::vector<float>(d->impulseResponse.begin(), d->impulseResponse.begin() + 16384), measured);
    EXPECT_EQ(d->traceCount, 8192) << "the traces are made again from the stored spectrum";
    EXPECT_EQ(g->StepResponse().size(), 16384u);
}

// The first response a new window measures is fitted into view when it does not lie within the level
// axis (the part the frequency axis shows, to multiples of 5); later ones keep the axis as it is set.
// The frequency plot's popup offers the same fit as "Autorange" (Ctrl+Y).
TEST_F(ImpulseFrame, TheFirstResultIsFittedIntoViewAndAutorangeFitsAgain)
{
    ui->inputAnswers.push_back(QStringLiteral("Fit"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Scaling, 1);
    f->dBMin = 200;  // an axis the response cannot lie within
    f->dBMax = 250;
    const auto measure = [&] {
        Trigger("actStart");
        return WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); });
    };
    const auto shown = [&] {
        std::pair<double, double> range{1e9, -1e9};
        auto d = f->Data();
        for (int i = 0; i <= d->traceCount; ++i) {
            const double x = d->traceX[std::size_t(i)], y = d->traceA[std::size_t(i)];
            if (x >= f->FrequencyMin && x <= f->FrequencyMax && std::isfinite(y))
                range = {std::min(range.first, y), std::max(range.second, y)};
        }
        return range;
    };
    ASSERT_TRUE(measure());
    auto [lo, hi] = shown();
    EXPECT_EQ(f->dBMin, std::floor(lo / 5) * 5);
    EXPECT_EQ(f->dBMax, std::ceil(hi / 5) * 5);

    f->dBMin = 200;
    f->dBMax = 250;
    ASSERT_TRUE(measure());
    EXPECT_EQ(f->dBMin, 200) << "only the first result is fitted";

    QAction *autorange = nullptr;
    for (QAction *a : f->actions())
        if (a->text() == QStringLiteral("Autorange"))
            autorange = a;
    ASSERT_NE(autorange, nullptr);
    EXPECT_EQ(autorange->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    autorange->trigger();
    std::tie(lo, hi) = shown();
    EXPECT_EQ(f->dBMin, std::floor(lo / 5) * 5);
    EXPECT_EQ(f->dBMax, std::ceil(hi / 5) * 5);
}

}  // namespace
