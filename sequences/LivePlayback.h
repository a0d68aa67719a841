#pragma once

#include "InputFeeder.h"
#include "Player.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// The window's playing: the engine's Player on the audio device, built
// afresh each time playing starts, from the position shown, exactly as
// orvantel-render --from that point would run. Pausing fades out and lets
// the player go; the position stays where it stopped.
//
// Everything here runs on the message thread; the device's callback is the
// Player's own, which allocates, locks and waits for nothing.
class LivePlayback : private juce::ChangeListener, private juce::Timer
{
public:
    explicit LivePlayback (juce::AudioDeviceManager& devices);
    ~LivePlayback() override;

    // The sequence to play from now on (its file for relative paths and
    // messages); the position is kept, within the new length. Playing goes
    // on from there.
    void setSequence (const sequence::Sequence& sequence, const juce::File& file, double lengthSeconds);

    // Nothing to play: stopped, at the start.
    void clearSequence();

    void play();
    void pause();
    void togglePlaying() { isPlaying() ? pause() : play(); }
    bool isPlaying() const { return player != nullptr; }

    // A gain for listening only, in dB (exports never hear it); 0 dB leaves
    // every sample as the render has it.
    void setListeningLevel (float decibels);

    // Moves to a point (seconds), playing on from there if playing.
    void seekTo (double seconds);
    double position() const; // seconds
    double length() const { return lengthSeconds; }

    // Told why playing cannot start or went on no more.
    std::function<void (const juce::String&)> onProblem;
    // Told, in a whole sentence, that the device stopped while playing.
    std::function<void (const juce::String&)> onStopped;
    // Told when playing starts or stops (by itself at the end, too).
    std::function<void()> onStateChange;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override; // the device changed
    void timerCallback() override;
    void stopPlayer(); // fades out and lets the player go, the position kept
    double deviceRate() const;

    juce::AudioDeviceManager& devices;
    std::optional<sequence::Sequence> sequence;
    juce::File file;
    double lengthSeconds = 0.0;
    double pausedAt = 0.0; // seconds, while no player runs

    std::unique_ptr<command_line::Run> run;
    Feeders feeders;
    std::unique_ptr<Player> player;
    // The player, heard through the listening level.
    class Listening : public juce::AudioIODeviceCallback
    {
    public:
        Player* player = nullptr;
        std::atomic<float> gain { 1.0f };
        void audioDeviceIOCallbackWithContext (const float* const* in, int ins, float* const* out, int outs, int frames,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player->audioDeviceAboutToStart (device); }
        void audioDeviceStopped() override { player->audioDeviceStopped(); }
        void audioDeviceError (const juce::String& message) override { player->audioDeviceError (message); }
    } listening;
    std::atomic<bool> neverStop { false };
    bool deviceFailed = false;  // opened again at the next play
    unsigned lastCallbacks = 0; // the device's calls, as last seen by the timer
    juce::uint32 lastCallbackSeen = 0;
};
