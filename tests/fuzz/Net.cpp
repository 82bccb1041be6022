// Neural-net files (FANN's text format) through the game's net loader, and
// a loaded net run once.
#include <cstdint>
#include <vector>

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "FuzzSupport.h"
#include "NeuralNet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    fuzz::writeFile("input.net", data, size);
    // Unique: every input is loaded anew, never found in the manager.
    BasicResourceHandle<NeuralNet> net = fuzz::nets().get("input.net", true);
    if (!net) return 0;
    const std::vector<float> inputs(net->getNumInput(), 0.5f);
    net->run(inputs.data());
    return 0;
}
