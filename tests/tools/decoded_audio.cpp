/*
 * Two measures of sample spans that keep no state: the level of a signal, and the delay at which
 * one signal best matches another.
 */
#include "decoded_audio.h"

#include <algorithm>
#include <cmath>

namespace VelmoraTest {

double Rms(std::span<const double> signal) {
    if (signal.empty()) return 0.0;
    double sum = 0.0;
    for (double x : signal) sum += x * x;
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

Alignment BestAlignment(std::span<const double> earlier, std::span<const double> later, long minLag, long maxLag,
                        size_t length) {
    // A correlation is at least -1, so the first lag tried replaces this -2; it comes back only
    // when no lag could be compared.
    Alignment best{minLag, -2.0};
    for (long lag = minLag; lag <= maxLag; ++lag) {
        if (lag < 0 || static_cast<size_t>(lag) + length > later.size() || length > earlier.size()) break;
        double products = 0.0, earlierEnergy = 0.0, laterEnergy = 0.0;
        for (size_t i = 0; i < length; ++i) {
            double a = earlier[i], b = later[i + static_cast<size_t>(lag)];
            products += a * b;
            earlierEnergy += a * a;
            laterEnergy += b * b;
        }
        double denominator = std::sqrt(earlierEnergy * laterEnergy);
        // A silent window has no energy and counts as 0, which avoids dividing by zero.
        double correlation = denominator > 0.0 ? products / denominator : 0.0;
        if (correlation > best.correlation) best = {lag, correlation};
    }
    return best;
}

}  // namespace VelmoraTest
