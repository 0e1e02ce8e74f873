// A native window for the end-to-end suite on Wayland: plain white, it says on its standard output when it is shown
// ("ready"), when it gains or loses the keyboard focus ("focus in", "focus out"), each click ("click <x> <y>") and
// each key ("key <text>"). With --fullscreen it asks to be full-screen, with --maximized to be maximized; a line
// "windowed" on its standard input makes it an ordinary window again.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

class NativeWindow final : public QWidget {
  protected:
    void showEvent(QShowEvent*) override { say("ready"); }
    void focusInEvent(QFocusEvent*) override { say("focus in"); }
    void focusOutEvent(QFocusEvent*) override { say("focus out"); }
    void mousePressEvent(QMouseEvent* e) override {
        std::printf("click %d %d\n", e->position().toPoint().x(), e->position().toPoint().y());
        std::fflush(stdout);
    }
    void keyPressEvent(QKeyEvent* e) override {
        std::printf("key %s\n", e->text().toUtf8().constData());
        std::fflush(stdout);
    }

  private:
    static void say(const char* what) {
        std::printf("%s\n", what);
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tirvel-e2e-native"));
    NativeWindow window;
    window.setWindowTitle(QStringLiteral("native"));
    window.setFocusPolicy(Qt::StrongFocus);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    if (QApplication::arguments().contains(QStringLiteral("--fullscreen"))) {
        window.showFullScreen();
    } else if (QApplication::arguments().contains(QStringLiteral("--maximized"))) {
        window.showMaximized();
    } else {
        window.resize(800, 600);
        window.show();
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&window, &input] {
        std::string line;
        if (!std::getline(std::cin, line)) return input.setEnabled(false);
        if (line == "windowed") window.showNormal();
    });
    return QApplication::exec();
}
