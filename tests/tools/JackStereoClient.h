// What the test's small JACK clients share: a client of an exact name with
// two input and two output ports, quit signals that only sigwait sees, and a
// quit when the server goes away.
#pragma once

#include <jack/jack.h>

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

static void jackStereoClientServerGone (void* unused)
{
    (void) unused;
    kill (getpid(), SIGTERM);
}

// Blocks SIGTERM and SIGINT (before JACK starts its threads, so that only a
// sigwait on quitSignals ever sees them), opens the client and registers
// inputs[0..1] and outputs[0..1] named by the formats ("in_%d": in_1, in_2).
// Returns NULL, having said why, on failure.
static jack_client_t* openJackStereoClient (const char* name, const char* inputFormat, const char* outputFormat,
                                            jack_port_t** inputs, jack_port_t** outputs, sigset_t* quitSignals)
{
    sigemptyset (quitSignals);
    sigaddset (quitSignals, SIGTERM);
    sigaddset (quitSignals, SIGINT);
    pthread_sigmask (SIG_BLOCK, quitSignals, NULL);

    jack_status_t status;
    jack_client_t* client = jack_client_open (name, JackNoStartServer | JackUseExactName, &status);

    if (client == NULL)
    {
        fprintf (stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return NULL;
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        char portName[32];
        snprintf (portName, sizeof (portName), inputFormat, channel + 1);
        inputs[channel] = jack_port_register (client, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        snprintf (portName, sizeof (portName), outputFormat, channel + 1);
        outputs[channel] = jack_port_register (client, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (inputs[channel] == NULL || outputs[channel] == NULL)
        {
            fprintf (stderr, "could not register the ports\n");
            jack_client_close (client);
            return NULL;
        }
    }

    jack_on_shutdown (client, jackStereoClientServerGone, NULL);
    return client;
}
