/*
 * Explicitly instantiates BasicVariant for the bool, character, integer, floating-point and
 * std::string types, so that other files can use these instances without the template's
 * definitions.
 */
#include "BasicVariant.h"

template class BasicVariant<bool>;
template class BasicVariant<unsigned char>;
template class BasicVariant<signed char>;
template class BasicVariant<unsigned short>;
template class BasicVariant<short>;
template class BasicVariant<unsigned int>;
template class BasicVariant<int>;
template class BasicVariant<unsigned long>;
template class BasicVariant<long>;
template class BasicVariant<unsigned long long>;
template class BasicVariant<long long>;
template class BasicVariant<float>;
template class BasicVariant<double>;
template class BasicVariant<long double>;
template class BasicVariant<std::string>;
