// Settings files ("engine.cfg", "game.cfg"): the XML stream and the
// serializers into a parameter map, and a map that was read must write and
// read back unchanged.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "ParameterMap.h"
#include "Serializer.h"
#include "XMLSerializationStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    fuzz::writeFile("input.cfg", data, size);
    XMLSerializationStream in("input.cfg");
    ParameterMap read;
    if (in.getError() != 0 || Serializer::inst().deserialize<ParameterMap>(in, read) != 0) return 0;

    XMLSerializationStream out;
    if (Serializer::inst().serialize<ParameterMap>(read, out) != 0 || out.save("output.cfg") != 0)
        std::abort();
    XMLSerializationStream again("output.cfg");
    ParameterMap reread;
    if (again.getError() != 0 || Serializer::inst().deserialize<ParameterMap>(again, reread) != 0)
        std::abort();
    // Compared as written text: a value such as NaN is equal to nothing,
    // not even to itself.
    XMLSerializationStream rewritten;
    if (Serializer::inst().serialize<ParameterMap>(reread, rewritten) != 0 ||
        rewritten.save("again.cfg") != 0)
        std::abort();
    if (fuzz::readFile("output.cfg") != fuzz::readFile("again.cfg")) std::abort();
    return 0;
}
