#include "catchupprogress.h"

using namespace Qt::StringLiterals;

int CatchUpProgress::percentage() const
{
    if (m_total < 1)
        return 0;
    // Exact in integers: floor(100 * completed / total + 1/2), which rounds
    // halves away from zero for the counts, never negative, met here.
    const qint64 scaled = 200 * qint64(m_completed) + m_total;
    return int(scaled / (2 * qint64(m_total)));
}

QString CatchUpProgress::statusText() const
{
    const QString progress = u"Catching up... "_s + QString::number(percentage()) + u"%"_s;
    return m_trouble.isEmpty() ? progress : progress + u" ("_s + m_trouble + u"; trying again)"_s;
}
