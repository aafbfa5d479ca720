/*
 * Hands the item's folder, base name and both buffers to ContentRecordOperations, which loads the
 * pair.
 */
#include "content/CompensationEntry.h"

#include "content/ContentRecordOperations.h"

bool CompensationEntry::loadImpulseResponsePair()
{
    return ContentRecordOperations::loadImpulseResponsePair (description.folder, description.BinFileBaseName,
                                                             impulseResponse44100, impulseResponse48000);
}
