// Any bytes as XML from disk, a host or a download, under each kind's limits. Beyond crashes
// and hangs it checks that the guarded reader and the framework's parser agree (whatever
// passes the check must give a tree, of no more elements and attributes than the limits
// allow) and that what the framework's writer writes of a tree passes again; pictures go on
// to the reference check.
#include "processor/foundation/GuardedXMLReader.h"
#include "support/XmlTreeSize.h"
#include "ui/toolkit/SVGPictureCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void readAs (const char* text, size_t size, const GuardedXMLReader::Limits& limits)
{
    const bool passes = GuardedXMLReader::check (text, size, limits).isEmpty();
    const auto xml = GuardedXMLReader::parse (text, size, limits);
    if (passes != (xml != nullptr))
        std::abort();
    if (xml == nullptr)
        return;

    const auto tree = testsupport::sizeOf (*xml);
    if (tree.elements > limits.maximumElements || tree.attributes > limits.maximumAttributes)
        std::abort();

    const auto written = xml->toString().toStdString();
    const auto reread = GuardedXMLReader::parse (written.data(), written.size(), limits);
    if (written.size() <= limits.maximumBytes && (reread == nullptr || ! reread->hasTagName (xml->getTagName())))
        std::abort();

    if (xml->hasTagName ("svg"))
        SVGPictureCheck::check (*xml);
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    for (const auto& limits : { GuardedXMLReader::favourites, GuardedXMLReader::pluginState, GuardedXMLReader::picture })
        readAs (text, size, limits);
    return 0;
}
