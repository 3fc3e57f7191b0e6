// A test whose run lost frames of a capture is no evidence either way: a capture held up on a
// loaded machine loses what arrived meanwhile and tells it (waveInGetLostFrames: no free buffer,
// or an input overflow), and a recording with a gap reads as a wrong frequency, level or timing.
// So every test program judges each test by its takes: a test during which any input of the
// process was told of lost frames is taken again, in a fresh process of the test program run for
// that test alone, up to MaxTakes takes in all. A test passes on its first take without a loss;
// it fails when a take without a loss fails, or when every take lost frames.
// A test with a costly set-up (a sound server started, several recordings) takes each recording
// again instead (Take), and a test that judges the loss itself says so (LossAllowed).
// An output that starved (played silence for want of data) makes no take again: the loopback's
// free-running clock waits for a dry output before it plays silence, and a test that starves one
// on purpose looks at what the program told of it.
// Every take that lost frames, and how its test ended, is also appended to the file that
// IXO_RETAKE_LOG names, for a summary of the whole run (tools/test.sh).
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QtGlobal>

#include <type_traits>

namespace Retake {

constexpr int MaxTakes = 5;

// Frames every input of the process has been told it lost so far (waveInGetProcessLostFrames).
quint64 LostSoFar();

// What inputs are told they lost while one lives does not make the test take again. Made in a
// test that makes a capture lose frames on purpose (the loss is what it looks at: it compares
// the count with what it made happen, and allows for what a device overrun may add), or that
// judges its evidence by the loss the program told for it (a spectrum's own capture fault).
class LossAllowed {
public:
    LossAllowed();
    ~LossAllowed();
    LossAllowed(const LossAllowed &) = delete;
    LossAllowed &operator=(const LossAllowed &) = delete;

private:
    const quint64 from;
};

// Prints that a take of `what` lost `frames` frames.
void TellLoss(const char *what, int take, quint64 frames);

// One recording, taken again while it loses frames: runs record() (which records and returns what
// it heard, and leaves judging it to the caller) until a run of it is told of no loss, at most
// MaxTakes times, and returns that run's result. The test fails when every run lost frames, and
// stops taking at a fatal failure. The runs taken again do not make the whole test take again.
template <class Record> std::invoke_result_t<Record> Take(Record record)
{
    for (int take = 1;; ++take) {
        const LossAllowed allowed;
        const quint64 from = LostSoFar();
        std::invoke_result_t<Record> heard = record();
        const quint64 lost = LostSoFar() - from;
        if (lost == 0 || ::testing::Test::HasFatalFailure())
            return heard;
        TellLoss("a recording", take, lost);
        if (take == MaxTakes) {
            ADD_FAILURE() << "every one of " << MaxTakes << " takes of the recording lost frames";
            return heard;
        }
    }
}

// Runs every test as RUN_ALL_TESTS does, each lossy one taken again as above; the program's exit
// status. args: the program's arguments as it was started, its name left out.
int RunAllTests(const QStringList &args);

}  // namespace Retake
