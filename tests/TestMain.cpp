#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The parameter state runs a framework timer, so the message manager must exist.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
