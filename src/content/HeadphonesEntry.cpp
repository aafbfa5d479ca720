/*
 * Loads a headphone emulation's two impulse responses from its item folder.
 */
#include "content/HeadphonesEntry.h"

#include "content/ContentRecordOperations.h"

bool HeadphonesEntry::loadImpulseResponsePair()
{
    return ContentRecordOperations::loadImpulseResponsePair (description.folder, description.BinFileBaseName,
                                                             impulseResponse44100, impulseResponse48000);
}
