#pragma once

#include "ExportOptions.h"
#include "FileExport.h"

#include <atomic>
#include <thread>

// An export: the sequence written to a file exactly as orvantel-render
// writes it with the file and the options' --rate, --bits and --quality. Everything is set up here, on the
// message thread (the processor too, whose timer runs there); only the
// render runs on a thread of its own. The window polls its progress;
// cancelling leaves no file behind.
class ExportJob
{
public:
    // Throws command_line::Failure when the file cannot be made (a format
    // there is none of, a folder that cannot be written...).
    ExportJob (const sequence::Sequence& sequence, const juce::File& sequenceFile, const juce::File& output, const ExportOptions& options);
    ~ExportJob(); // cancels and waits

    void cancel() { stop.store (true); }
    bool isDone() const { return done.load(); }
    double progress() const; // 0 to 1

    // Once done: what happened, in a line for the window.
    juce::String outcome() const { return message; }
    bool succeeded() const { return ok; }

private:
    void run();

    command_line::Run prepared;
    file_export::Prepared file;
    std::unique_ptr<renderer::Engine> engine;
    juce::File target;
    std::atomic<bool> stop { false }, done { false };
    std::atomic<juce::int64> framesDone { 0 };
    juce::String message; // written before `done` is set
    bool ok = false;
    std::thread thread;
};
