// The floor of any render: the two double-precision sines per stereo frame
// the tone mixer takes, and nothing else, for as many frames as asked.
//   sines_only FRAMES        prints the seconds it took
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    const long long frames = std::atoll (argv[1]);
    constexpr double twoPi = 6.283185307179586;
    const double leftIncrement = 216.0 * twoPi / 48000.0, rightIncrement = 224.0 * twoPi / 48000.0;
    double left = 0.0, right = 0.0;
    float sum = 0.0f;

    const auto started = std::chrono::steady_clock::now();
    for (long long i = 0; i < frames; ++i)
    {
        sum += (float) std::sin (left) + (float) std::sin (right);
        left += leftIncrement;
        right += rightIncrement;
        if (left >= twoPi)
            left -= twoPi;
        if (right >= twoPi)
            right -= twoPi;
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // The sum is printed so the loop cannot be left out.
    std::printf ("seconds %.6f sum %g\n", seconds, (double) sum);
    return 0;
}
