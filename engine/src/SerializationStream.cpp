/*
 * Defines the stream base type's destructor outside its header.
 */
#include "SerializationStream.h"

SerializationStream::~SerializationStream() = default;
