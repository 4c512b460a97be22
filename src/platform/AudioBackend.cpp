/*
 * Constructs the abstract sound output, handing `parent` to QObject for ownership.
 */
#include "platform/AudioBackend.h"

namespace ripwell {

AudioBackend::AudioBackend(QObject *parent) : QObject(parent)
{
}

AudioBackend::~AudioBackend() = default;

} // namespace ripwell
