#pragma once

// Private-implementation pair of the protocol clients and their companions.
//
// The public class holds a QxtPrivateInterface<Public, Private> member built
// with `this`: it creates the private part together with the public object and
// deletes it with it. The private part derives from QxtPrivate<Public> and
// reaches its public object through qxt_p().

template <typename Public>
class QxtPrivate
{
public:
    QxtPrivate() = default;
    virtual ~QxtPrivate() = default;
    QxtPrivate(const QxtPrivate&) = delete;
    QxtPrivate& operator=(const QxtPrivate&) = delete;

    void setQxtPublic(Public* pub) { m_qxtPublic = pub; }

protected:
    Public& qxt_p() { return *m_qxtPublic; }
    const Public& qxt_p() const { return *m_qxtPublic; }

private:
    Public* m_qxtPublic = nullptr;
};

template <typename Public, typename Private>
class QxtPrivateInterface
{
public:
    explicit QxtPrivateInterface(Public* pub)
        : m_private(new Private)
    {
        m_private->setQxtPublic(pub);
    }
    ~QxtPrivateInterface() { delete m_private; }
    QxtPrivateInterface(const QxtPrivateInterface&) = delete;
    QxtPrivateInterface& operator=(const QxtPrivateInterface&) = delete;

    Private* operator->() { return m_private; }
    const Private* operator->() const { return m_private; }
    Private& operator*() { return *m_private; }
    const Private& operator*() const { return *m_private; }
    Private* get() { return m_private; }
    const Private* get() const { return m_private; }

private:
    Private* m_private;
};
