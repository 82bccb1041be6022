// "highscores.dat": the store read from any bytes, then used and saved; a
// store that was read must save and read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Highscores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    fuzz::writeFile("highscores.dat", data, size);
    Highscores& store = Highscores::inst();
    store.load();
    store.getTableText("input.level");
    store.getRank("input.level", 1000);
    store.save();
    const std::string saved = fuzz::readFile("highscores.dat");
    store.load();
    store.save();
    if (fuzz::readFile("highscores.dat") != saved) std::abort();
    return 0;
}
