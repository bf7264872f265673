#pragma once
// LVXDemoTarvo: a splash loaded from a full splash file and started by its
// constructor, driven through a long scripted start-up of Russian status texts
// and a list of parts read from "fonts.txt" beside the program.

#include <cstdint>
#include <string>

#include "demos/common/demo_host.h"
#include "demos/common/demo_main.h"

namespace lvx::LVXDemoTarvo {

// The status texts of the start-up script, in the order it shows them.
inline constexpr const char16_t* kStatusTexts[17] = {
    u"Инициализация...",
    u"Проверка путей",
    u"Загрузка ядра",
    u"Загрузка модулей",
    u"Проверка обновлений",
    u"Загрузка новой версии",
    u"Обновление...",
    u"Инициализация COM",
    u"Проверка запущенных служб",
    u"Установка сетевых параметров",
    u"Загрузка настроек",
    u"Подключение MUI",
    u"Формирование меню",
    u"Применение профиля",
    u"Загрузка интерфейса",
    u"Подготовка к работе...",
    u"Готово :)",
};

class Tfrm_Main : public demos::TDemoMainForm {
 public:
  explicit Tfrm_Main(TApplication* Owner);
  // The start-up script. A "fonts.txt" that cannot be read ends it after the
  // parts step (the error is reported by the application).
  void FormCreate(TComponent* Sender);

 private:
  void LoadParts();
};

// Program-wide state of the program and its main window (main thread).
extern Tfrm_Main* frm_Main;
extern int32_t StatusTextIndex;
// The program's folder (with a trailing '/'), where "fonts.txt" lies.
extern std::string ProgramFolder;

int Run(const demos::TDemoOptions& Options);

}  // namespace lvx::LVXDemoTarvo
