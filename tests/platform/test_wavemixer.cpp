// The mixers of the wave devices: ids, the level control and its change notices to forms.
#include "test_wavesupport.h"

#include "platform/Handles.h"
#include "platform/Mixer.h"

#include <QCoreApplication>

#include <memory>
#include <thread>

using WaveMixer = LoopbackTest;

namespace {

// Stands in for a window: its Handle() is what a test passes to mixerOpen as the callback, and
// WndProc keeps each delivered message in arrival order, so a test can check both the count and
// the parameters. Nothing is filtered, so an unexpected message would also raise the count.
struct Form : TMessageTarget {
    std::vector<Msg> received;
    qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) override
    {
        received.push_back({message, wParam, lParam});
        return 0;
    }
};

// The flags decide how the first argument is read: as a mixer handle by default, or as a device id
// with flags such as MIXER_OBJECTF_WAVEOUT. The result is returned unchecked so that tests can
// also expect failures.
MMRESULT SetLevel(HMIXEROBJ mixer, quint32 level, quint32 flags = MIXER_OBJECTF_HMIXER)
{
    MIXERCONTROLDETAILS_UNSIGNED value{level};
    MIXERCONTROLDETAILS d;
    d.dwControlID = MixerLevelControlId;
    d.cChannels = 1;
    // This is the size of one channel's entry, not of the whole array.
    d.cbDetails = sizeof(value);
    d.paDetails = &value;
    return mixerSetControlDetails(mixer, &d, flags | MIXER_SETCONTROLDETAILSF_VALUE);
}

quint32 Level(HMIXEROBJ mixer, quint32 flags = MIXER_OBJECTF_HMIXER)
{
    // The odd starting value keeps a read that wrote nothing from passing as a real level. A
    // failed call is reported but does not stop the test, since gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    MIXERCONTROLDETAILS_UNSIGNED value{0xDEAD};
    MIXERCONTROLDETAILS d;
    d.dwControlID = MixerLevelControlId;
    d.cChannels = 1;
    d.cbDetails = sizeof(value);
    d.paDetails = &value;
    EXPECT_EQ(mixerGetControlDetails(mixer, &d, flags | MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    return value.dwValue;
}

}  // namespace

TEST_F(WaveMixer, OneMixerPerWaveDevice)
{
    ASSERT_EQ(mixerGetNumDevs(), 2u);
    MIXERCAPS caps;
    ASSERT_EQ(mixerGetDevCaps(1, &caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Ixo Loopback");
    EXPECT_EQ(mixerGetDevCaps(2, &caps), MMSYSERR_BADDEVICEID);
    // Preset to something other than 0, so that the expected 0 proves the call wrote it.
    UINT id = 99;
    ASSERT_EQ(mixerGetID(0, &id, MIXER_OBJECTF_WAVEOUT), MMSYSERR_NOERROR);
    EXPECT_EQ(id, 0u);
    // Mixer ids count the outputs first: with one output and one input, output 0 is mixer 0 and
    // input 0 is mixer 1.
    ASSERT_EQ(mixerGetID(0, &id, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(mixerGetID(1, &id, MIXER_OBJECTF_WAVEIN), MMSYSERR_BADDEVICEID);

    HMIXER in = 0;
    ASSERT_EQ(mixerOpen(&in, 0, 0, 0, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    MIXERLINE line;
    ASSERT_EQ(mixerGetLineInfo(in, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_NOERROR);
    EXPECT_EQ(line.cControls, 1u);
    EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_STREQ(line.szName, "Ixo Loopback");
    // The mixer has a single destination, index 0, so 1 is the first index out of range.
    line.dwDestination = 1;
    EXPECT_EQ(mixerGetLineInfo(in, &line, MIXER_OBJECTF_HMIXER), MIXERR_INVALLINE);
    ASSERT_EQ(mixerClose(in), MMSYSERR_NOERROR);
    // The variable still holds the old value, which must be refused both for a second close and
    // for a query.
    EXPECT_EQ(mixerClose(in), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerGetLineInfo(in, &line, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveMixer, LevelRoundTripAndErrors)
{
    HMIXER out = 0, in = 0;
    ASSERT_EQ(mixerOpen(&out, 0, 0, 0, MIXER_OBJECTF_WAVEOUT), MMSYSERR_NOERROR);
    // Both opens pass device id 0; only the flag separates the output's mixer from the input's.
    ASSERT_EQ(mixerOpen(&in, 0, 0, 0, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    EXPECT_EQ(Level(out), 65535u) << "unity to begin with";
    ASSERT_EQ(SetLevel(out, 1234), MMSYSERR_NOERROR);
    EXPECT_EQ(Level(out), 1234u);
    EXPECT_EQ(Level(0, MIXER_OBJECTF_WAVEOUT), 1234u) << "the same mixer reached by device id";
    EXPECT_EQ(Level(out, MIXER_OBJECTF_MIXER), 1234u) << "a handle passed as a mixer id";
    EXPECT_EQ(Level(in), 65535u) << "input and output mixers are separate";
    // A level above 65535 is accepted and clamped, not rejected.
    ASSERT_EQ(SetLevel(out, 70000), MMSYSERR_NOERROR);
    EXPECT_EQ(Level(out), 65535u) << "limited to the scale";

    MIXERCONTROLDETAILS_UNSIGNED v[2];
    MIXERCONTROLDETAILS d;
    d.dwControlID = 3;
    d.cChannels = 1;
    d.cbDetails = sizeof(v[0]);
    d.paDetails = v;
    EXPECT_EQ(mixerGetControlDetails(out, &d, MIXER_OBJECTF_HMIXER), MIXERR_INVALCONTROL);
    d.dwControlID = MixerLevelControlId;
    // With two channels the call fills two entries, so the buffer must hold cChannels items of
    // cbDetails bytes each.
    d.cChannels = 2;
    EXPECT_EQ(mixerGetControlDetails(out, &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    EXPECT_EQ(v[1].dwValue, 65535u) << "every channel reads the level";
    d.paDetails = nullptr;
    EXPECT_EQ(mixerSetControlDetails(out, &d, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mixerSetControlDetails(out, nullptr, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALPARAM);
    mixerClose(out);
    mixerClose(in);
    EXPECT_EQ(SetLevel(out, 1), MMSYSERR_INVALHANDLE);

    // A nonzero start shows that a failed open clears the handle.
    HMIXER bad = 7;
    EXPECT_EQ(mixerOpen(&bad, 2, 0, 0, MIXER_OBJECTF_WAVEOUT), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(bad, 0u);
    // Window notification without a window is a bad parameter, whereas thread notification is
    // refused as a flag even when a callback value is given.
    EXPECT_EQ(mixerOpen(&bad, 0, 0, 0, MIXER_OBJECTF_WAVEOUT | CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mixerOpen(&bad, 0, 1, 0, MIXER_OBJECTF_WAVEOUT | CALLBACK_THREAD), MMSYSERR_INVALFLAG);
}

// Every form that opened the changed mixer with window notification hears of the change, later,
// on the GUI thread, with its own mixer handle; forms of the other mixer hear nothing.
TEST_F(WaveMixer, ChangeNoticeReachesEveryFormOfThatMixer)
{
    Form first, second, otherMixer;
    // Held by pointer so that the form can be destroyed midway, while its mixer handle stays open.
    auto closed = std::make_unique<Form>();
    HMIXER a = 0, b = 0, c = 0, setter = 0, gone = 0;
    ASSERT_EQ(mixerOpen(&a, 0, first.Handle(), 0, MIXER_OBJECTF_WAVEOUT | CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // Mixer id 0 names the same mixer as output device 0, so this form must be notified as well.
    ASSERT_EQ(mixerOpen(&b, 0, second.Handle(), 0, MIXER_OBJECTF_MIXER | CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(mixerOpen(&c, 0, otherMixer.Handle(), 0, MIXER_OBJECTF_WAVEIN | CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(mixerOpen(&gone, 0, closed->Handle(), 0, MIXER_OBJECTF_WAVEOUT | CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(mixerOpen(&setter, 0, 0, 0, MIXER_OBJECTF_WAVEOUT), MMSYSERR_NOERROR);

    ASSERT_EQ(SetLevel(setter, 40000), MMSYSERR_NOERROR);
    closed.reset();   // its form went away before the notice was delivered
    EXPECT_TRUE(first.received.empty()) << "delivered later, not inside the setter";
    QCoreApplication::processEvents();
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0].message, MM_MIXM_CONTROL_CHANGE);
    // Each form gets the handle it opened itself, not the setter's.
    EXPECT_EQ(first.received[0].wParam, a);
    EXPECT_EQ(first.received[0].lParam, qintptr(MixerLevelControlId));
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(second.received[0].wParam, b);
    EXPECT_TRUE(otherMixer.received.empty());

    // The same level again changes nothing; a closed mixer is not told.
    ASSERT_EQ(SetLevel(setter, 40000), MMSYSERR_NOERROR);
    // Closed before the next real change, so the second form's count must stay at 1.
    mixerClose(b);
    // The join ensures the change is complete before events are processed. The first form then
    // holds 2 messages: one for 40000 and one for 100. A notice for the repeated 40000 would have
    // made it 3.
    std::thread([&] { SetLevel(a, 100); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(first.received.size(), 2u) << "a change made on another thread reaches the form too";
    EXPECT_EQ(second.received.size(), 1u);
    for (HMIXER h : {a, c, setter, gone})
        mixerClose(h);
}

// An output's mixer level and its channel volumes are one setting: the level reads the louder
// channel, setting the level sets both channels, and a volume that moves the level is a change
// the mixer's forms hear of (a balance change that keeps the louder channel is not).
TEST_F(WaveMixer, OutputVolumeAndMixerLevelAreOneSetting)
{
    Form form;
    HMIXER out = 0;
    ASSERT_EQ(mixerOpen(&out, 0, form.Handle(), 0, MIXER_OBJECTF_WAVEOUT | CALLBACK_WINDOW), MMSYSERR_NOERROR);
    const UINT device = LoopbackOutputDeviceId();
    quint32 volume = 0;

    // The low word is channel A and the high word channel B. A stays at 65535, so the louder
    // channel, and with it the level, does not move.
    ASSERT_EQ(waveOutSetVolume(device, 0x4000FFFF), MMSYSERR_NOERROR);  // B at a quarter
    EXPECT_EQ(Level(out), 65535u);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.received.empty()) << "the louder channel stayed where it was";

    // Here B is the louder: A is 0x2000 (8192) and B is 0x3000 (12288), so the level drops from
    // 65535 to 12288 and the gain is about 0.19.
    ASSERT_EQ(waveOutSetVolume(device, 0x30002000), MMSYSERR_NOERROR);
    EXPECT_EQ(Level(out), 0x3000u);
    EXPECT_DOUBLE_EQ(MixerGain(false, device), 0x3000 / 65535.0);
    QCoreApplication::processEvents();
    ASSERT_EQ(form.received.size(), 1u);
    EXPECT_EQ(form.received[0].wParam, out);

    ASSERT_EQ(SetLevel(out, 30000), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 30000u | (30000u << 16)) << "the level sets both channels alike";
    QCoreApplication::processEvents();
    EXPECT_EQ(form.received.size(), 2u);

    // The level set again over a balance evens the channels without a notice.
    ASSERT_EQ(waveOutSetVolume(device, 30000u | (1000u << 16)), MMSYSERR_NOERROR);
    // The level already reads 30000, the louder of 30000 and 1000, yet the call must still write
    // both channels. Returning early on an equal level would leave B at 1000.
    ASSERT_EQ(SetLevel(out, 30000), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 30000u | (30000u << 16));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.received.size(), 2u);
    mixerClose(out);
}
