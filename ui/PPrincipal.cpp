#include "PPrincipal.h"

#include "AppPaths.h"
#include "ErrorReport.h"
#include "FormatSettings.h"
#include "MoxArquivos.h"

#include <QDate>
#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

TMOXPrincipal* MOXPrincipal = nullptr;

namespace {

// Labels take clicks through this filter, so the click reaches the guard.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void()> onClick) : QObject(parent), m_onClick(std::move(onClick)) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            m_onClick();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_onClick;
};

int toInteger(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

} // namespace

TMOXPrincipal::TMOXPrincipal(QWidget* parent)
    : QWidget(parent), Image1(new QLabel(this)), Label1(new QLabel(QStringLiteral("Chamar Paciente"), this)),
      w_Data(new QLabel(this)), w_Hora(new QLabel(this)), Timer1(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Controle de Fila - Ordanix"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(Label1);
    layout->addWidget(w_Data);
    layout->addWidget(w_Hora);
    resize(786, 363);

    Label1->installEventFilter(new ClickFilter(this, [this] { guarded([this] { Label1Click(); }); }));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    Timer1->start();

    guarded([this] { FormCreate(); });
}

TMOXPrincipal::~TMOXPrincipal() = default;

void TMOXPrincipal::bindData(TMoxDados* dados)
{
    m_dados = dados;
}

void TMOXPrincipal::FormCreate()
{
    ConfigMox = std::make_unique<IniFile>(paths::executableFolder(), QStringLiteral("config.ini"));
    formatSettings().DecimalSeparator = u',';
    w_Data->setText(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));

    const QString banner = paths::resolveRelative(QStringLiteral("figuras\\BarraPrincipal.bmp"));
    QImageReader reader(banner);
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(QStringLiteral("Não foi possível abrir a figura \"%1\": %2").arg(banner, reader.errorString()));
    Image1->setPixmap(QPixmap::fromImage(image));

    const QString chamador = QStringLiteral("chamador");
    const int porta = toInteger(ConfigMox->ReadString(chamador, QStringLiteral("porta"), QStringLiteral("2411")));
    painelPorta = quint16(porta);
    painelEndereco = ConfigMox->ReadString(chamador, QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    xguicheselecao = ConfigMox->ReadString(chamador, QStringLiteral("guicheselecao"), QStringLiteral("0"));
}

void TMOXPrincipal::FormShow()
{
    refreshWaitingList();
}

void TMOXPrincipal::FormActivate() {}

void TMOXPrincipal::FormResize()
{
    refreshWaitingList();
}

void TMOXPrincipal::Label1Click()
{
    refreshWaitingList();
}

void TMOXPrincipal::Timer1Timer()
{
    w_Hora->setText(formatSettings().formatLongTime(QTime::currentTime()));
}

void TMOXPrincipal::refreshWaitingList() {}

bool TMOXPrincipal::event(QEvent* e)
{
    // One activation per run: the first time the shown window takes the focus.
    // Focus coming back from a modal box or another program is not one.
    if (e->type() == QEvent::WindowActivate && m_shown && !m_activated) {
        m_activated = true;
        const bool r = QWidget::event(e);
        guarded([this] { FormActivate(); });
        return r;
    }
    return QWidget::event(e);
}

void TMOXPrincipal::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_shown && !e->spontaneous()) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TMOXPrincipal::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Notifications while the window is still being built come before the
    // lists have a connection; they are left out.
    if (m_shown)
        guarded([this] { FormResize(); });
}
