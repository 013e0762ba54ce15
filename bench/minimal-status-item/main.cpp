// The baseline of the launch benchmark: the least a Qt program does to put an
// item with an icon in a menu-bar strip, as the application's status item
// is: a frameless strip along the top of the screen with one button whose
// icon is drawn at start.

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget strip(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    strip.setGeometry(area.x(), area.y(), area.width(), 24);
    QPixmap icon(18, 18);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(2, 2, 14, 14));
    }
    QToolButton button(&strip);
    button.setIcon(icon);
    button.setAutoRaise(true);
    button.setGeometry(area.width() - 40, 1, 28, 22);
    strip.show();
    return app.exec();
}
