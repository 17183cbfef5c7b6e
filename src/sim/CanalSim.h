// What the family simulators share: the receiver's channel (noise, low-pass,
// polarity, 16-bit output) and the flight model (constant velocities over a
// spherical earth).
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace sondalis {

// The receiver between the transmitter and the WAV file.
struct Canal {
    std::int32_t rate = 44100;        // samples per second
    double amplitude = 8000;          // full signal level, sample units
    bool inverse = false;             // discriminator of opposite sign
    std::optional<double> snrDb;      // none: no noise
    double passeBas = 7500;           // low-pass cutoff, Hz; 0: none
    std::uint64_t graine = 1;         // noise seed

    // Empty when usable, else what is wrong.
    std::string Verifier() const;
};

// Turns transmitter levels (-1..1) into samples: White Gaussian noise of power
// amplitude² / 10^(snr/10) over the whole band 0..rate/2 is added to
// amplitude × level, both go through a 2nd-order Butterworth low-pass, the sign
// is flipped when inverted, and the result is rounded and clipped to 16 bits.
// Same seed, same samples.
class CanalSim {
public:
    explicit CanalSim(const Canal& canal);
    std::int16_t Sortie(double niveau);

private:
    double Bruit();

    Canal canal_;
    double sigma_ = 0;
    std::mt19937_64 alea_;
    std::optional<double> bruitEnAttente_;
    bool filtre_ = false;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, z1_ = 0, z2_ = 0;
};

// The checks every simulator makes of its schedule: how many frames (or
// packets, as quoi says), the start delay, and the file length fin in seconds.
// Empty when usable, else what is wrong.
std::string VerifierCalendrier(int nbTrames, double delai, const std::optional<double>& duree, double fin,
                               std::int32_t rate, const char* quoi);

// Longitude into (-180, 180].
long double LonSimSignee(long double lon);

// Latitude and longitude after s seconds of northward and eastward drift (m/s).
void DeriveSim(long double& lat, long double& lon, long double vNord, long double vEst, long double s);

// Appends a fixed-point number with the given decimals ("-0.000" shows as "0.000").
void AjouterFixeSim(std::string& s, long double v, int decimales);

// Heading in degrees clockwise from north of a velocity, in [0, 360).
long double CapSim(long double vNord, long double vEst);

}  // namespace sondalis
