// The soak test's own JACK client: plays noise plus a 1 kHz sine into
// play_1/play_2, checks every sample that arrives at rec_1/rec_2, and counts
// the server's xruns. Written in C so that the measuring client itself
// costs next to nothing and waits for nothing inside its process callback.
//
//   JackSoakProbe [client name]      default "soak"; quits on SIGTERM or SIGINT
//
// Ten times a second, and once more on quitting, it prints one line:
//   samples <n> non_finite <n> beyond_one <n> peak <x> live_blocks <n> xruns <n> stalls <n>
// A stall is a run of xruns each less than 50 ms after the one before: one
// hold-up of the machine often costs several cycles in a row.
// live_blocks counts the cycles whose recorded peak was above 0.001: a client
// thrown out of the graph, or hung, leaves the inputs silent.
#include "JackStereoClient.h"

#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

enum
{
    numChannels = 2,
    tableLength = 48000 // one second at 48 kHz; any rate works, the content only has to be loud
};

static jack_port_t* playPorts[numChannels];
static jack_port_t* recPorts[numChannels];
static float table[numChannels][tableLength];
static jack_nframes_t position;

// Written by the process callback only; read by the main thread.
static atomic_ullong samples, nonFinite, beyondOne, liveBlocks;
static atomic_uint peakBits; // a float's bits: non-negative floats order as their bits do
static atomic_ullong xruns, stalls;
static struct timespec lastXrun; // the xrun callback's own: JACK calls it from one thread

static uint32_t floatBits (float value)
{
    uint32_t bits;
    memcpy (&bits, &value, sizeof bits);
    return bits;
}

static float bitsFloat (uint32_t bits)
{
    float value;
    memcpy (&value, &bits, sizeof value);
    return value;
}

static int process (jack_nframes_t frames, void* unused)
{
    (void) unused;

    for (jack_nframes_t done = 0; done < frames;)
    {
        const jack_nframes_t count = frames - done < tableLength - position ? frames - done : tableLength - position;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* out = jack_port_get_buffer (playPorts[channel], frames);
            memcpy (out + done, table[channel] + position, sizeof (float) * count);
        }

        done += count;
        position = (position + count) % tableLength;
    }

    unsigned long long bad = 0, beyond = 0;
    float peak = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* in = jack_port_get_buffer (recPorts[channel], frames);

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            if (! isfinite (in[i]))
            {
                ++bad;
                continue;
            }

            const float magnitude = fabsf (in[i]);
            beyond += magnitude > 1.0f;
            peak = magnitude > peak ? magnitude : peak;
        }
    }

    atomic_fetch_add_explicit (&samples, (unsigned long long) frames * numChannels, memory_order_relaxed);
    atomic_fetch_add_explicit (&nonFinite, bad, memory_order_relaxed);
    atomic_fetch_add_explicit (&beyondOne, beyond, memory_order_relaxed);
    atomic_fetch_add_explicit (&liveBlocks, peak > 1.0e-3f, memory_order_relaxed);

    if (floatBits (peak) > atomic_load_explicit (&peakBits, memory_order_relaxed))
        atomic_store_explicit (&peakBits, floatBits (peak), memory_order_relaxed);

    return 0;
}

static int xrun (void* unused)
{
    (void) unused;
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    const double apart = (double) (now.tv_sec - lastXrun.tv_sec) + 1e-9 * (double) (now.tv_nsec - lastXrun.tv_nsec);
    if (atomic_fetch_add_explicit (&xruns, 1, memory_order_relaxed) == 0 || apart > 0.05)
        atomic_fetch_add_explicit (&stalls, 1, memory_order_relaxed);
    lastXrun = now;
    return 0;
}

static void report (void)
{
    printf ("samples %llu non_finite %llu beyond_one %llu peak %.6f live_blocks %llu xruns %llu stalls %llu\n",
            atomic_load (&samples),
            atomic_load (&nonFinite),
            atomic_load (&beyondOne),
            (double) bitsFloat (atomic_load (&peakBits)),
            atomic_load (&liveBlocks),
            atomic_load (&xruns),
            atomic_load (&stalls));
    fflush (stdout);
}

// Peaks up to 0.5: with the input gain at +24 dB the output is driven far
// into its limit.
static void fillTable (void)
{
    uint32_t seed = 1;

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < tableLength; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = ((float) (seed >> 8) / (float) (1u << 24) - 0.5f) * 0.5f;
            table[channel][i] = 0.25f * sinf (6.2831853f * 1000.0f * (float) i / (float) tableLength) + noise;
        }
}

int main (int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "soak";

    fillTable();

    sigset_t quitSignals;
    jack_client_t* client = openJackStereoClient (name, "rec_%d", "play_%d", recPorts, playPorts, &quitSignals);

    if (client == NULL)
        return 1;

    if (jack_set_process_callback (client, process, NULL) != 0 || jack_set_xrun_callback (client, xrun, NULL) != 0
        || jack_activate (client) != 0)
    {
        fprintf (stderr, "could not activate\n");
        jack_client_close (client);
        return 1;
    }

    const struct timespec tenth = { 0, 100 * 1000 * 1000 };

    for (;;)
    {
        report();

        if (sigtimedwait (&quitSignals, NULL, &tenth) > 0)
            break;
    }

    jack_deactivate (client);
    jack_client_close (client);
    report();
    return 0;
}
