/*
 * Computes SHA-256 digests through OpenSSL, either directly or on a worker thread that takes one
 * block at a time. A non-null m_block marks a block in the worker's hands: update() sets it under
 * the mutex, run() hashes with the mutex released, then clears it and wakes the waiters. The
 * calling side waits for null before it touches the digest, so the two threads never use it
 * together.
 */
#include "engine/Sha256.h"

#include "engine/Error.h"

#include <QCoreApplication>

#include <openssl/evp.h>

namespace ripwell {

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    // The destructor doesn't run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        throw Error(QCoreApplication::translate("Sha256", "The read check couldn’t be started."));
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::update(const char *data, qint64 length)
{
    EVP_DigestUpdate(m_context, data, size_t(length));
}

QByteArray Sha256::finalize()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QByteArray Sha256::hash(const QByteArray &data)
{
    Sha256 digest;
    digest.update(data.constData(), data.size());
    return digest.finalize();
}

// m_worker is the last member, so the mutex, condition and flags that run() uses exist before the
// thread starts.
BlockHasher::BlockHasher() : m_worker([this] { run(); })
{
}

BlockHasher::~BlockHasher()
{
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void BlockHasher::waitIdle(std::unique_lock<std::mutex> &lock)
{
    m_changed.wait(lock, [this] { return m_block == nullptr; });
}

void BlockHasher::reset()
{
    std::unique_lock lock(m_mutex);
    waitIdle(lock);
    m_digest.reset();
}

void BlockHasher::update(const char *data, qint64 length)
{
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        if (!m_digest)
            m_digest.emplace();
        m_block = data;
        m_length = length;
    }
    m_changed.notify_all();
}

void BlockHasher::wait()
{
    std::unique_lock lock(m_mutex);
    waitIdle(lock);
}

QByteArray BlockHasher::finish()
{
    std::unique_lock lock(m_mutex);
    waitIdle(lock);
    // Without any block this gives the digest of empty input.
    if (!m_digest)
        m_digest.emplace();
    const QByteArray digest = m_digest->finalize();
    m_digest.reset();
    return digest;
}

void BlockHasher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Both directions share one condition variable, so each side rechecks its own condition
        // after waking.
        m_changed.wait(lock, [this] { return m_block != nullptr || m_quit; });
        if (m_block == nullptr)
            return;
        const char *block = m_block;
        const qint64 length = m_length;
        lock.unlock();
        m_digest->update(block, length); // only this thread touches the digest while a block is out
        lock.lock();
        m_block = nullptr;
        m_changed.notify_all();
    }
}

} // namespace ripwell
