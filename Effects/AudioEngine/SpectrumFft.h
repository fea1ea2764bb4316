#pragma once

// Forward real FFT of fixed length 4096 for the audio analyser and the music
// chart. Output layout: out[0] = X[0], out[k] = Re X[k] (k = 1..2047),
// out[2048] = X[2048], out[2048 + k] = -Im X[k]; no scaling. One object per
// thread: the work buffer is shared by its calls.

#include <vector>

class SpectrumFft
{
public:
    static constexpr int kLength = 4096;

    SpectrumFft();
    // in and out: distinct arrays of 4096 floats; in is not modified.
    void transform(const float* in, float* out);

private:
    static constexpr int kHalf = kLength / 2; // the complex transform's length
    std::vector<int> m_bitReverse;            // kHalf entries
    std::vector<float> m_twiddleRe;           // kHalf / 2: cos(2πk / kHalf)
    std::vector<float> m_twiddleIm;           // -sin(2πk / kHalf)
    std::vector<float> m_splitRe;             // kHalf: cos(2πk / kLength)
    std::vector<float> m_splitIm;             // -sin(2πk / kLength)
    std::vector<float> m_re;                  // work buffers
    std::vector<float> m_im;
};
