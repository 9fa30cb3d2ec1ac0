#include "MaskedImage.h"

MaskedImage::MaskedImage(gr::Context* context) : m_context(context)
{
}

MaskedImage::~MaskedImage()
{
}

void MaskedImage::flush()
{
}
