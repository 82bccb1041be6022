#pragma once

#include <string>

#include "ParameterMap.h"
#include "Resource.h"

struct fann;

// One FANN network (float build) loaded from a net file in FANN's text
// format, shared by file name through the neural-net manager. Net files come
// from training runs and may be damaged or forged, and FANN's own loader
// trusts every number it reads, so a file is checked before FANN sees it and
// the loaded network is checked again before anything runs it.
class NeuralNet : public Resource
{
public:
    // Takes getNumInput() values and gives getNumOutput() values, which stay
    // valid until the next run.
    const float* run(const float* inputs);

    unsigned int getNumInput() const;
    unsigned int getNumOutput() const;
    unsigned int getTotalNeurons() const;
    unsigned int getTotalConnections() const;

private:
    friend class BasicResourceManager<NeuralNet>;

    NeuralNet(ResourceManager& manager, const std::string& filename, bool unique,
              const ParameterMap& options);
    ~NeuralNet() override;

    struct fann* net = nullptr;
};
