// "highscores.dat": the store read from any bytes, then used and saved; the
// bytes read are never lost (a store that is not read whole is kept aside),
// and a store that was read must save and read back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Highscores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    std::remove("highscores.dat.damaged");
    fuzz::writeFile("highscores.dat", data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    Highscores& store = Highscores::inst();
    store.load();
    if (fuzz::readFile("highscores.dat") != input && fuzz::readFile("highscores.dat.damaged") != input)
        std::abort();
    store.getTableText("input.level");
    store.getRank("input.level", 1000);
    if (!store.save()) std::abort();
    const std::string saved = fuzz::readFile("highscores.dat");
    store.load();
    store.save();
    if (fuzz::readFile("highscores.dat") != saved) std::abort();
    return 0;
}
