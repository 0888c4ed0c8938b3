// The histogram of the threshold steps; the image owns one once those steps
// have run.
#pragma once

class Histogram {
public:
    virtual ~Histogram() = default;
};
