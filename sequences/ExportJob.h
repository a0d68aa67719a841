#pragma once

#include "FileExport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

// An export on a thread of its own: the sequence written to a file exactly as
// orvantel-render writes it with no options but the file. The window polls
// its progress; cancelling leaves no file behind.
class ExportJob
{
public:
    ExportJob (sequence::Sequence sequence, const juce::File& sequenceFile, const juce::File& output);
    ~ExportJob(); // cancels and waits

    void cancel() { stop.store (true); }
    bool isDone() const { return done.load(); }
    double progress() const; // 0 to 1

    // Once done: what happened, in a line for the window.
    juce::String outcome() const { return message; }
    bool succeeded() const { return ok; }
    const juce::File& output() const { return target; }

private:
    void run();

    sequence::Sequence sequence;
    juce::File sequenceFile, target;
    std::atomic<bool> stop { false }, done { false };
    std::atomic<juce::int64> framesDone { 0 }, framesTotal { 0 };
    juce::String message; // written before `done` is set
    bool ok = false;
    std::thread thread;
};
