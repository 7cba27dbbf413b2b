<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>AccessAdvice</name>
    <message>
        <source>Cannot open %1: %2.</source>
        <translation>Nie można otworzyć %1: %2.</translation>
    </message>
    <message>
        <source>The device is busy: another driver or program holds it.</source>
        <translation>Urządzenie jest zajęte: trzyma je inny sterownik lub program.</translation>
    </message>
    <message>
        <source>The device went away. Plug it in again.</source>
        <translation>Urządzenie zniknęło. Podłącz je ponownie.</translation>
    </message>
    <message>
        <source>Plug the device in again; if that does not help, try another USB port or cable.</source>
        <translation>Podłącz urządzenie ponownie; jeśli to nie pomoże, spróbuj innego portu USB lub kabla.</translation>
    </message>
    <message>
        <source>No access to %1: %2.</source>
        <translation>Brak dostępu do %1: %2.</translation>
    </message>
    <message>
        <source>The node belongs to user %1, group %2, mode %3.</source>
        <translation>Węzeł należy do użytkownika %1, grupy %2, uprawnienia %3.</translation>
    </message>
    <message>
        <source>The udev rule %1 is not installed (looked in %2).</source>
        <translation>Reguła udev %1 nie jest zainstalowana (szukano w %2).</translation>
    </message>
    <message>
        <source>Fix: install the zelmora-flash package, or copy the rule from the source tree and reload udev:</source>
        <translation>Naprawa: zainstaluj pakiet zelmora-flash albo skopiuj regułę ze źródeł i przeładuj udev:</translation>
    </message>
    <message>
        <source>The udev rule is installed: %1.</source>
        <translation>Reguła udev jest zainstalowana: %1.</translation>
    </message>
    <message>
        <source>Users at the local seat get access from the rule; others (SSH, services) need the group %1:</source>
        <translation>Użytkownik przy lokalnym stanowisku dostaje dostęp z reguły; inni (SSH, usługi) potrzebują grupy %1:</translation>
    </message>
    <message>
        <source>The rule has not been applied to this node (its group is not %1). Apply it (or plug the device in again):</source>
        <translation>Reguła nie została zastosowana do tego węzła (jego grupa to nie %1). Zastosuj ją (albo podłącz urządzenie ponownie):</translation>
    </message>
    <message>
        <source>then log in again (run it as the user who will use zelmora-flash).</source>
        <translation>a potem zaloguj się ponownie (uruchom to jako użytkownik, który będzie używał zelmora-flash).</translation>
    </message>
</context>
<context>
    <name>AuditLog</name>
    <message>
        <source>Writing to the audit log %1 failed: %2.</source>
        <translation>Zapis do dziennika kontrolnego %1 nie powiódł się: %2.</translation>
    </message>
    <message>
        <source>The audit log %1 failed: a record was not on disk within %2 s.</source>
        <translation>Dziennik kontrolny %1 zawiódł: wpis nie trafił na dysk w ciągu %2 s.</translation>
    </message>
    <message>
        <source>The audit log %1 cannot be opened: %2.</source>
        <translation>Nie można otworzyć dziennika kontrolnego %1: %2.</translation>
    </message>
    <message>
        <source>the file name is empty</source>
        <translation>nazwa pliku jest pusta</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>to nie jest zwykły plik</translation>
    </message>
    <message>
        <source>it is on a network file system (%1), where appends from two stations can mix; use a local disk</source>
        <translation>leży w sieciowym systemie plików (%1), gdzie dopisy z dwóch stanowisk mogą się przemieszać; użyj dysku lokalnego</translation>
    </message>
</context>
<context>
    <name>AuditReportOutput</name>
    <message>
        <source>Attempts</source>
        <translation>Próby</translation>
    </message>
    <message>
        <source>Passed</source>
        <translation>Udane</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Nieudane</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Przerwane</translation>
    </message>
    <message>
        <source>Failed %</source>
        <translation>% nieudanych</translation>
    </message>
    <message>
        <source>Attempts: %1 (%2 passed, %3 failed, %4 interrupted). Logs read: %5.</source>
        <translation>Próby: %1 (udane %2, nieudane %3, przerwane %4). Przeczytane dzienniki: %5.</translation>
    </message>
    <message>
        <source>Lines skipped: %1 torn, %2 foreign (listed below).</source>
        <translation>Pominięte wiersze: urwane %1, obce %2 (lista poniżej).</translation>
    </message>
    <message>
        <source>Image SHA-256</source>
        <translation>SHA-256 obrazu</translation>
    </message>
    <message>
        <source>(no image)</source>
        <translation>(bez obrazu)</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation>(nieznany)</translation>
    </message>
    <message>
        <source>Hour (UTC)</source>
        <translation>Godzina (UTC)</translation>
    </message>
    <message>
        <source>Hour (%1)</source>
        <translation>Godzina (%1)</translation>
    </message>
    <message>
        <source>Started and never finished:</source>
        <translation>Rozpoczęte i nigdy niezakończone:</translation>
    </message>
    <message>
        <source>Started (UTC)</source>
        <translation>Początek (UTC)</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>Początek</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>Numer seryjny</translation>
    </message>
    <message>
        <source>Attempt id</source>
        <translation>Identyfikator próby</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Miejsce</translation>
    </message>
    <message>
        <source>Lines skipped:</source>
        <translation>Pominięte wiersze:</translation>
    </message>
    <message>
        <source>torn (cut short by a crash or power cut)</source>
        <translation>urwany (przerwany przez awarię lub zanik zasilania)</translation>
    </message>
    <message>
        <source>foreign (not a record of this log)</source>
        <translation>obcy (nie jest wpisem tego dziennika)</translation>
    </message>
    <message>
        <source>The log %1 cannot be read: %2</source>
        <translation>Nie można odczytać dziennika %1: %2</translation>
    </message>
</context>
<context>
    <name>AutoHumanOutput</name>
    <message>
        <source>unit %1, %2</source>
        <translation>sztuka %1, %2</translation>
    </message>
    <message>
        <source>%1 passed, %2 failed</source>
        <translation>%1 udanych, %2 nieudanych</translation>
    </message>
    <message>
        <source>, %1 units/h</source>
        <translation>, %1 sztuk/h</translation>
    </message>
    <message>
        <source>starting...</source>
        <translation>rozpoczynanie...</translation>
    </message>
    <message>
        <source>waiting for a unit</source>
        <translation>czekam na sztukę</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>port %1</translation>
    </message>
    <message>
        <source>serial %1</source>
        <translation>numer seryjny %1</translation>
    </message>
    <message>
        <source>every port, model %1</source>
        <translation>każdy port, model %1</translation>
    </message>
    <message>
        <source>Automatic mode: %1 each unit plugged in (%2); Ctrl-C stops.</source>
        <translation>Tryb automatyczny: %1 każdej podłączonej sztuki (%2); Ctrl-C zatrzymuje.</translation>
    </message>
    <message>
        <source>present at the start, left alone</source>
        <translation>obecne od startu, pominięte</translation>
    </message>
    <message>
        <source>%1: present at the start, left alone until it is replugged (--include-present runs such units).</source>
        <translation>%1: obecne od startu, pominięte do ponownego podłączenia (--include-present obejmuje takie sztuki).</translation>
    </message>
    <message>
        <source>%1: bootloader %2%3, ImageStart %4, ReadLength %5, VerifyEnd %6</source>
        <translation>%1: bootloader %2%3, ImageStart %4, ReadLength %5, VerifyEnd %6</translation>
    </message>
    <message>
        <source>%1: %2...</source>
        <translation>%1: %2...</translation>
    </message>
    <message>
        <source>%1: %2 done</source>
        <translation>%1: %2 zakończone</translation>
    </message>
    <message>
        <source>; device left %1</source>
        <translation>; urządzenie pozostawione: %1</translation>
    </message>
    <message>
        <source>%1 again: abandoning the reports under way.</source>
        <translation>Ponownie %1: porzucam trwające raporty.</translation>
    </message>
    <message>
        <source>%1: stopping; no new unit is taken, nothing more is sent to the units under way.</source>
        <translation>%1: zatrzymywanie; żadna nowa sztuka nie zostanie przyjęta, do trwających nic więcej nie zostanie wysłane.</translation>
    </message>
    <message>
        <source>Automatic mode ended. Units: %1, </source>
        <translation>Tryb automatyczny zakończony. Sztuki: %1, </translation>
    </message>
    <message>
        <source>%1: %2; trying again from the start (attempt %3 of %4)</source>
        <translation>%1: %2; ponowna próba od początku (próba %3 z %4)</translation>
    </message>
    <message>
        <source>The audit log failed: %1. No new unit is taken; the units under way finish.</source>
        <translation>Dziennik audytu zawiódł: %1. Żadna nowa sztuka nie zostanie przyjęta; trwające zostaną dokończone.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.</source>
        <translation>Więcej informacji: &apos;%1 --help&apos;.</translation>
    </message>
    <message>
        <source>Programs, verifies, reads out and erases ZELMORA bootloader devices over USB.</source>
        <translation>Programuje, weryfikuje, odczytuje i kasuje urządzenia ZELMORA z bootloaderem
przez USB.</translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation>Polecenia:</translation>
    </message>
    <message>
        <source>  list            list every bootloader present and its state</source>
        <translation>  list            wypisz obecne bootloadery i ich stan</translation>
    </message>
    <message>
        <source>  program FILE    erase, write FILE, read back and verify</source>
        <translation>  program PLIK    skasuj, zapisz PLIK, odczytaj i zweryfikuj</translation>
    </message>
    <message>
        <source>  verify FILE     read back and compare with FILE, nothing written</source>
        <translation>  verify PLIK     odczytaj i porównaj z PLIKIEM, bez zapisu</translation>
    </message>
    <message>
        <source>  read FILE       save the device&apos;s memory to FILE</source>
        <translation>  read PLIK       zapisz pamięć urządzenia do PLIKU</translation>
    </message>
    <message>
        <source>  erase           erase the program memory</source>
        <translation>  erase           skasuj pamięć programu</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Pokaż tę pomoc i zakończ.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Pokaż wersję i zakończ.</translation>
    </message>
    <message>
        <source>Use the device with serial number S (repeatable). Serials can repeat: on a bench use --port.</source>
        <translation>Użyj urządzenia o numerze seryjnym S (można powtarzać). Numery seryjne mogą się powtarzać: na stanowisku używaj --port.</translation>
    </message>
    <message>
        <source>Use the device on USB port path P, e.g. 1-1.2 (repeatable; see &apos;list&apos;).</source>
        <translation>Użyj urządzenia na ścieżce portu USB P, np. 1-1.2 (można powtarzać; zob. &apos;list&apos;).</translation>
    </message>
    <message>
        <source>Use every bootloader present (or every one matching --serial/--port), in parallel.</source>
        <translation>Użyj wszystkich obecnych bootloaderów (lub pasujących do --serial/--port), równolegle.</translation>
    </message>
    <message>
        <source>Wait up to SECONDS for the device(s) to appear.</source>
        <translation>Czekaj najwyżej SEKUNDY sekund na pojawienie się urządzeń.</translation>
    </message>
    <message>
        <source>Write JSON Lines to standard output.</source>
        <translation>Wypisuj JSON Lines na standardowe wyjście.</translation>
    </message>
    <message>
        <source>No progress and no table on standard error.</source>
        <translation>Bez postępu i bez tabeli na standardowym wyjściu błędów.</translation>
    </message>
    <message>
        <source>read: replace FILE if it exists.</source>
        <translation>read: zastąp PLIK, jeśli istnieje.</translation>
    </message>
    <message>
        <source>The file of the command.</source>
        <translation>Plik polecenia.</translation>
    </message>
    <message>
        <source>No command given.</source>
        <translation>Nie podano polecenia.</translation>
    </message>
    <message>
        <source>Unknown command &apos;%1&apos;.</source>
        <translation>Nieznane polecenie &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; needs a FILE.</source>
        <translation>&apos;%1&apos; wymaga PLIKU.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Nieoczekiwany argument &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>The FILE name is empty.</source>
        <translation>Nazwa PLIKU jest pusta.</translation>
    </message>
    <message>
        <source>--serial and --port need a value.</source>
        <translation>--serial i --port wymagają wartości.</translation>
    </message>
    <message>
        <source>--count needs --all.</source>
        <translation>--count wymaga --all.</translation>
    </message>
    <message>
        <source>--count needs a whole number from 1 to %1.</source>
        <translation>--count wymaga liczby całkowitej od 1 do %1.</translation>
    </message>
    <message>
        <source>--wait needs a number of seconds from 0 to %1.</source>
        <translation>--wait wymaga liczby sekund od 0 do %1.</translation>
    </message>
    <message>
        <source>--force applies to &apos;read&apos; only.</source>
        <translation>--force dotyczy tylko &apos;read&apos;.</translation>
    </message>
    <message>
        <source>With several devices the FILE name must contain {port} or {serial}, so that each device gets its own file.</source>
        <translation>Przy kilku urządzeniach nazwa PLIKU musi zawierać {port} lub {serial}, aby każde urządzenie miało własny plik.</translation>
    </message>
    <message>
        <source>With --all: need at least N bootloaders (with --wait, wait for them).</source>
        <translation>Z --all: potrzeba co najmniej N bootloaderów (z --wait: czekaj na nie).</translation>
    </message>
    <message>
        <source>SECONDS</source>
        <translation>SEKUNDY</translation>
    </message>
    <message>
        <source>command</source>
        <translation>polecenie</translation>
    </message>
    <message>
        <source>COMMAND</source>
        <translation>POLECENIE</translation>
    </message>
    <message>
        <source>file</source>
        <translation>plik</translation>
    </message>
    <message>
        <source>[FILE]</source>
        <translation>[PLIK]</translation>
    </message>
    <message>
        <source>--complete takes serial or port.</source>
        <translation>--complete przyjmuje serial lub port.</translation>
    </message>
    <message>
        <source>Refuse to start unless the image&apos;s SHA-256 is HEX (64 hex digits).</source>
        <translation>Odmów rozpoczęcia, jeśli SHA-256 obrazu nie jest równe HEX (64 cyfry szesnastkowe).</translation>
    </message>
    <message>
        <source>Refuse every unit whose serial number does not start with model code CODE (e.g. KX3); it is not even opened.</source>
        <translation>Odmów każdemu urządzeniu, którego numer seryjny nie zaczyna się od kodu modelu KOD (np. KX3); nie jest ono nawet otwierane.</translation>
    </message>
    <message>
        <source>After a communication failure, run the unit&apos;s whole command again, at most N more times (0 to %1; default 0).</source>
        <translation>Po błędzie komunikacji wykonaj całe polecenie dla urządzenia ponownie, najwyżej N razy więcej (od 0 do %1; domyślnie 0).</translation>
    </message>
    <message>
        <source>Append a record of every attempt to the audit log FILE (JSON Lines; not for list). Nothing is sent to a unit before its start is on disk.</source>
        <translation>Dopisuj zapis każdej próby do dziennika kontrolnego PLIK (JSON Lines; nie dla list). Do urządzenia nic nie jest wysyłane, zanim jego początek nie trafi na dysk.</translation>
    </message>
    <message>
        <source>The station&apos;s name in the audit log (default: the host name).</source>
        <translation>Nazwa stanowiska w dzienniku kontrolnym (domyślnie: nazwa hosta).</translation>
    </message>
    <message>
        <source>The operator&apos;s name in the audit log.</source>
        <translation>Nazwisko operatora w dzienniku kontrolnym.</translation>
    </message>
    <message>
        <source>--expect-sha256 needs the SHA-256 as 64 hex digits.</source>
        <translation>--expect-sha256 wymaga SHA-256 jako 64 cyfr szesnastkowych.</translation>
    </message>
    <message>
        <source>--expect-sha256 applies to &apos;program&apos; and &apos;verify&apos; only.</source>
        <translation>--expect-sha256 dotyczy tylko &apos;program&apos; i &apos;verify&apos;.</translation>
    </message>
    <message>
        <source>--expect-model needs a model code, e.g. KX3.</source>
        <translation>--expect-model wymaga kodu modelu, np. KX3.</translation>
    </message>
    <message>
        <source>--retries needs a whole number from 0 to %1.</source>
        <translation>--retries wymaga liczby całkowitej od 0 do %1.</translation>
    </message>
    <message>
        <source>--log needs a FILE.</source>
        <translation>--log wymaga PLIKU.</translation>
    </message>
    <message>
        <source>--station and --operator need --log.</source>
        <translation>--station i --operator wymagają --log.</translation>
    </message>
    <message>
        <source>--station needs a NAME.</source>
        <translation>--station wymaga NAZWY.</translation>
    </message>
    <message>
        <source>  report FILE...  count passed, failed and interrupted attempts in audit logs</source>
        <translation>  report PLIK...  zlicz udane, nieudane i przerwane próby z dzienników</translation>
    </message>
    <message>
        <source>report: hours in local time instead of UTC.</source>
        <translation>report: godziny w czasie lokalnym zamiast UTC.</translation>
    </message>
    <message>
        <source>--local-time applies to &apos;report&apos; only.</source>
        <translation>--local-time dotyczy tylko &apos;report&apos;.</translation>
    </message>
    <message>
        <source>--expect-model does not apply to &apos;%1&apos;.</source>
        <translation>--expect-model nie dotyczy &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>--retries does not apply to &apos;%1&apos;.</source>
        <translation>--retries nie dotyczy &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; touches no device&apos;s memory and keeps no audit log; --log applies to program, verify, read and erase.</source>
        <translation>&apos;%1&apos; nie dotyka pamięci urządzeń i nie prowadzi dziennika kontrolnego; --log dotyczy program, verify, read i erase.</translation>
    </message>
    <message>
        <source>Exit status:
  0 done, 1 verification mismatch, 2 usage error, 3 no device,
  4 no access, 5 communication failure, 6 image refused,
  7 device in use, 8 audit log not written, 130 SIGINT,
  143 SIGTERM.</source>
        <translation>Kod wyjścia:
  0 wykonano, 1 niezgodność przy weryfikacji, 2 błędne wywołanie,
  3 brak urządzenia, 4 brak dostępu, 5 błąd komunikacji,
  6 odrzucony obraz, 7 urządzenie zajęte, 8 dziennik kontrolny
  niezapisany, 130 SIGINT, 143 SIGTERM.</translation>
    </message>
    <message>
        <source>CODE</source>
        <translation>KOD</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>PLIK</translation>
    </message>
    <message>
        <source>NAME</source>
        <translation>NAZWA</translation>
    </message>
    <message>
        <source>list, program, verify, read, erase or report.</source>
        <translation>list, program, verify, read, erase lub report.</translation>
    </message>
    <message>
        <source>Automatic mode: run every bootloader in scope once as it is plugged in, until stopped.</source>
        <translation>Tryb automatyczny: obsłuż raz każdy bootloader z zakresu, gdy zostanie podłączony, aż do zatrzymania.</translation>
    </message>
    <message>
        <source>With --auto: also run the units plugged in before the start (they are left alone otherwise).</source>
        <translation>Z --auto: obsłuż także sztuki podłączone przed startem (w przeciwnym razie są pomijane).</translation>
    </message>
    <message>
        <source>With --auto: stop after N units have been run.</source>
        <translation>Z --auto: zakończ po obsłużeniu N sztuk.</translation>
    </message>
    <message>
        <source>With --auto: take no new unit after DURATION (90s, 30m, 8h, or seconds); the units under way finish.</source>
        <translation>Z --auto: nie przyjmuj nowych sztuk po czasie DURATION (90s, 30m, 8h lub sekundy); trwające zostaną dokończone.</translation>
    </message>
    <message>
        <source>--units needs a whole number from 1 to %1.</source>
        <translation>--units wymaga liczby całkowitej od 1 do %1.</translation>
    </message>
    <message>
        <source>--for needs a duration such as 90s, 30m or 8h (at most %1 hours), or a number of seconds.</source>
        <translation>--for wymaga czasu, np. 90s, 30m lub 8h (najwyżej %1 godzin), albo liczby sekund.</translation>
    </message>
    <message>
        <source>--%1 needs --auto.</source>
        <translation>--%1 wymaga --auto.</translation>
    </message>
    <message>
        <source>--auto runs program, verify or erase; not &apos;%1&apos;.</source>
        <translation>--auto obsługuje program, verify lub erase; nie &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>--count does not go with --auto: automatic mode takes each unit as it is plugged in.</source>
        <translation>--count nie łączy się z --auto: tryb automatyczny przyjmuje każdą sztukę, gdy zostanie podłączona.</translation>
    </message>
    <message>
        <source>--wait does not go with --auto: automatic mode waits until it is stopped (see --units and --for).</source>
        <translation>--wait nie łączy się z --auto: tryb automatyczny czeka aż do zatrzymania (zob. --units i --for).</translation>
    </message>
    <message>
        <source>--auto needs a scope: --port (one or more), --serial, or --all with --expect-model. It never takes whatever device is plugged in.</source>
        <translation>--auto wymaga zakresu: --port (jeden lub więcej), --serial albo --all z --expect-model. Nigdy nie przyjmuje dowolnego podłączonego urządzenia.</translation>
    </message>
    <message>
        <source>--auto --all needs --expect-model, so that a unit of another model is never run.</source>
        <translation>--auto --all wymaga --expect-model, aby nigdy nie obsłużyć sztuki innego modelu.</translation>
    </message>
    <message>
        <source>Automatic mode (--auto with program, verify or erase) keeps running and runs
every bootloader in its scope once as it is plugged in: a unit is new when it
is plugged into a port after a removal. It needs a scope: --port, --serial,
or --all with --expect-model. It ends on Ctrl-C or SIGTERM, after --units or
after --for.</source>
        <translation>Tryb automatyczny (--auto z program, verify lub erase) działa bez przerwy
i obsługuje raz każdy bootloader ze swojego zakresu, gdy zostanie podłączony:
sztuka jest nowa, gdy zostanie podłączona do portu po odłączeniu. Wymaga
zakresu: --port, --serial albo --all z --expect-model. Kończy się po Ctrl-C
lub SIGTERM, po --units albo po --for.</translation>
    </message>
</context>
<context>
    <name>DeviceStateText</name>
    <message>
        <source>unchanged</source>
        <translation>bez zmian</translation>
    </message>
    <message>
        <source>maybe erased (no reply to the erase)</source>
        <translation>być może skasowane (brak odpowiedzi na kasowanie)</translation>
    </message>
    <message>
        <source>erased</source>
        <translation>skasowane</translation>
    </message>
    <message>
        <source>erased, not written</source>
        <translation>skasowane, niezapisane</translation>
    </message>
    <message>
        <source>erased, partly written</source>
        <translation>skasowane, zapisane częściowo</translation>
    </message>
    <message>
        <source>written, not verified</source>
        <translation>zapisane, niezweryfikowane</translation>
    </message>
    <message>
        <source>programmed and verified</source>
        <translation>zaprogramowane i zweryfikowane</translation>
    </message>
    <message>
        <source>written, verification found differences</source>
        <translation>zapisane, weryfikacja wykazała różnice</translation>
    </message>
</context>
<context>
    <name>HumanOutput</name>
    <message>
        <source>starting...</source>
        <translation>rozpoczynanie...</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>zostało %1</translation>
    </message>
    <message>
        <source>%1: bootloader %2%3, ImageStart %4, ReadLength %5, VerifyEnd %6</source>
        <translation>%1: bootloader %2%3, ImageStart %4, ReadLength %5, VerifyEnd %6</translation>
    </message>
    <message>
        <source>%1: %2...</source>
        <translation>%1: %2...</translation>
    </message>
    <message>
        <source>; device left %1</source>
        <translation>; urządzenie pozostawione: %1</translation>
    </message>
    <message>
        <source>%1 again: abandoning the reports under way.</source>
        <translation>Ponownie %1: porzucam trwające raporty.</translation>
    </message>
    <message>
        <source>%1: stopping; nothing more is sent to the devices.</source>
        <translation>%1: zatrzymywanie; do urządzeń nic więcej nie zostanie wysłane.</translation>
    </message>
    <message>
        <source>%1: left %2</source>
        <translation>%1: pozostawione %2</translation>
    </message>
    <message>
        <source>No bootloader present.</source>
        <translation>Brak bootloadera.</translation>
    </message>
    <message>
        <source>SERIAL</source>
        <translation>NR SERYJNY</translation>
    </message>
    <message>
        <source>MODEL</source>
        <translation>MODEL</translation>
    </message>
    <message>
        <source>BOOTLOADER</source>
        <translation>BOOTLOADER</translation>
    </message>
    <message>
        <source>NODE</source>
        <translation>WĘZEŁ</translation>
    </message>
    <message>
        <source>PORT</source>
        <translation>PORT</translation>
    </message>
    <message>
        <source>STATE</source>
        <translation>STAN</translation>
    </message>
    <message>
        <source>RESULT</source>
        <translation>WYNIK</translation>
    </message>
    <message>
        <source>TIME</source>
        <translation>CZAS</translation>
    </message>
    <message>
        <source>DIFFERING</source>
        <translation>RÓŻNICE</translation>
    </message>
    <message>
        <source>DEVICE</source>
        <translation>URZĄDZENIE</translation>
    </message>
    <message>
        <source> after %1 attempts</source>
        <translation> po %1 próbach</translation>
    </message>
    <message>
        <source>%1: warning: %2 of the %3 bytes written were never compared (the device&apos;s VerifyEnd stops the read-back before the image&apos;s end)</source>
        <translation>%1: uwaga: %2 z %3 zapisanych bajtów nie zostało porównanych (VerifyEnd urządzenia kończy odczyt przed końcem obrazu)</translation>
    </message>
    <message>
        <source>%1: %2; trying again from the start (attempt %3 of %4)</source>
        <translation>%1: %2; ponowna próba od początku (próba %3 z %4)</translation>
    </message>
    <message>
        <source>The audit log failed: %1. No unit is started any more; the ones under way finish.</source>
        <translation>Błąd dziennika kontrolnego: %1. Żadne nowe urządzenie nie zostanie rozpoczęte; trwające zostaną dokończone.</translation>
    </message>
    <message>
        <source></source>
        <translation></translation>
    </message>
</context>
<context>
    <name>Wording</name>
    <message>
        <source>erasing</source>
        <translation>kasowanie</translation>
    </message>
    <message>
        <source>writing</source>
        <translation>programowanie</translation>
    </message>
    <message>
        <source>reading</source>
        <translation>odczyt</translation>
    </message>
    <message>
        <source>verifying</source>
        <translation>weryfikacja</translation>
    </message>
    <message>
        <source>%1: no such file.</source>
        <translation>%1: brak takiego pliku.</translation>
    </message>
    <message>
        <source>%1: access denied.</source>
        <translation>%1: brak dostępu.</translation>
    </message>
    <message>
        <source>%1: not a regular file.</source>
        <translation>%1: to nie jest zwykły plik.</translation>
    </message>
    <message>
        <source>%1: the file is empty.</source>
        <translation>%1: plik jest pusty.</translation>
    </message>
    <message>
        <source>%1: the file is too large for any bootloader.</source>
        <translation>%1: plik jest za duży dla każdego bootloadera.</translation>
    </message>
    <message>
        <source>%1: the file got shorter while it was read.</source>
        <translation>%1: plik skrócił się podczas czytania.</translation>
    </message>
    <message>
        <source>%1: read error: %2.</source>
        <translation>%1: błąd odczytu: %2.</translation>
    </message>
    <message>
        <source>no reply</source>
        <translation>brak odpowiedzi</translation>
    </message>
    <message>
        <source>write failed: %1</source>
        <translation>błąd zapisu: %1</translation>
    </message>
    <message>
        <source>device unplugged</source>
        <translation>urządzenie odłączone</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>przerwano</translation>
    </message>
    <message>
        <source>incomplete read-out (%1 of %2 bytes)</source>
        <translation>niepełny odczyt (%1 z %2 bajtów)</translation>
    </message>
    <message>
        <source>refused: %1</source>
        <translation>odmowa: %1</translation>
    </message>
    <message>
        <source>in use by another program</source>
        <translation>używane przez inny program</translation>
    </message>
    <message>
        <source>no access</source>
        <translation>brak dostępu</translation>
    </message>
    <message>
        <source>cannot open: %1</source>
        <translation>nie można otworzyć: %1</translation>
    </message>
    <message>
        <source>ready</source>
        <translation>gotowe</translation>
    </message>
    <message>
        <source>refused: the device&apos;s values leave nothing to compare</source>
        <translation>odmowa: wartości urządzenia nie zostawiają nic do porównania</translation>
    </message>
    <message>
        <source>verified</source>
        <translation>zweryfikowano</translation>
    </message>
    <message>
        <source>erased</source>
        <translation>skasowane</translation>
    </message>
    <message>
        <source>read</source>
        <translation>odczytano</translation>
    </message>
    <message>
        <source>saved to %1</source>
        <translation>zapisano do %1</translation>
    </message>
    <message>
        <source>not saved: %1 exists</source>
        <translation>nie zapisano: %1 istnieje</translation>
    </message>
    <message>
        <source>not saved: %1: %2</source>
        <translation>nie zapisano: %1: %2</translation>
    </message>
    <message>
        <source>nothing compared</source>
        <translation>nic nie porównano</translation>
    </message>
    <message>
        <source>(no serial)</source>
        <translation>(bez numeru seryjnego)</translation>
    </message>
    <message>
        <source> on port %1</source>
        <translation> na porcie %1</translation>
    </message>
    <message>
        <source>No bootloader appeared in time.</source>
        <translation>Żaden bootloader nie pojawił się na czas.</translation>
    </message>
    <message>
        <source>No bootloader found.</source>
        <translation>Nie znaleziono bootloadera.</translation>
    </message>
    <message numerus="yes">
        <source>%n bootloader(s) present; choose with --port or --serial, or use --all:</source>
        <translation>
            <numerusform>Obecny jest %n bootloader; wybierz przez --port lub --serial albo użyj --all:</numerusform>
            <numerusform>Obecne są %n bootloadery; wybierz przez --port lub --serial albo użyj --all:</numerusform>
            <numerusform>Obecnych jest %n bootloaderów; wybierz przez --port lub --serial albo użyj --all:</numerusform>
        </translation>
    </message>
    <message>
        <source>Not present in time: %1.</source>
        <translation>Nie pojawiły się na czas: %1.</translation>
    </message>
    <message>
        <source>Not present: %1.</source>
        <translation>Nieobecne: %1.</translation>
    </message>
    <message>
        <source>Bootloaders present:</source>
        <translation>Obecne bootloadery:</translation>
    </message>
    <message>
        <source>Serial number %1 belongs to several devices; choose with --port, or add --all to use them all:</source>
        <translation>Numer seryjny %1 ma kilka urządzeń; wybierz przez --port albo dodaj --all, aby użyć wszystkich:</translation>
    </message>
    <message>
        <source>%1 of %2 bootloaders present.</source>
        <translation>Obecne bootloadery: %1 z %2.</translation>
    </message>
    <message>
        <source>Not overwriting %1; use --force to replace it.</source>
        <translation>Nie nadpisuję %1; użyj --force, aby go zastąpić.</translation>
    </message>
    <message>
        <source>Several devices would write %1; put {port} into the file name.</source>
        <translation>Kilka urządzeń zapisałoby %1; dodaj {port} do nazwy pliku.</translation>
    </message>
    <message>
        <source>Interrupted while waiting for devices; nothing was sent.</source>
        <translation>Przerwano podczas oczekiwania na urządzenia; nic nie wysłano.</translation>
    </message>
    <message>
        <source>Waiting for %1...</source>
        <translation>Oczekiwanie na %1...</translation>
    </message>
    <message>
        <source>Waiting for bootloaders: %1 of %2 present...</source>
        <translation>Oczekiwanie na bootloadery: obecne %1 z %2...</translation>
    </message>
    <message>
        <source>Waiting for a bootloader...</source>
        <translation>Oczekiwanie na bootloader...</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>no reply while erasing</source>
        <translation>brak odpowiedzi podczas kasowania</translation>
    </message>
    <message>
        <source>no reply while writing</source>
        <translation>brak odpowiedzi podczas programowania</translation>
    </message>
    <message>
        <source>no reply while reading</source>
        <translation>brak odpowiedzi podczas odczytu</translation>
    </message>
    <message>
        <source>no reply while verifying</source>
        <translation>brak odpowiedzi podczas weryfikacji</translation>
    </message>
    <message>
        <source>erasing done</source>
        <translation>kasowanie zakończone</translation>
    </message>
    <message>
        <source>writing done</source>
        <translation>programowanie zakończone</translation>
    </message>
    <message>
        <source>reading done</source>
        <translation>odczyt zakończony</translation>
    </message>
    <message>
        <source>verifying done</source>
        <translation>weryfikacja zakończona</translation>
    </message>
    <message>
        <source>no bootloader: the device is not connected or does not work</source>
        <translation>brak bootloadera: urządzenie niepodłączone lub nie działa</translation>
    </message>
    <message>
        <source>no access to the bootloader</source>
        <translation>brak dostępu do bootloadera</translation>
    </message>
    <message>
        <source>the bootloader is in use by another program</source>
        <translation>bootloader jest używany przez inny program</translation>
    </message>
    <message>
        <source>no file, or the file is empty</source>
        <translation>brak pliku lub plik jest pusty</translation>
    </message>
    <message>
        <source>no data to write</source>
        <translation>brak danych do zapisu</translation>
    </message>
    <message>
        <source>the file is too large for the bootloader</source>
        <translation>plik jest za duży dla bootloadera</translation>
    </message>
    <message>
        <source>invalid bootloader read length</source>
        <translation>nieprawidłowa długość odczytu bootloadera</translation>
    </message>
    <message numerus="yes">
        <source>mismatch: %n byte(s) differ, first at %1</source>
        <translation>
            <numerusform>niezgodność: %n bajt się różni, pierwszy pod %1</numerusform>
            <numerusform>niezgodność: %n bajty się różnią, pierwszy pod %1</numerusform>
            <numerusform>niezgodność: %n bajtów się różni, pierwszy pod %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>mismatch: %n byte(s) differ</source>
        <translation>
            <numerusform>niezgodność: %n bajt się różni</numerusform>
            <numerusform>niezgodność: %n bajty się różnią</numerusform>
            <numerusform>niezgodność: %n bajtów się różni</numerusform>
        </translation>
    </message>
    <message>
        <source>Cannot write %1: %2; nothing was read.</source>
        <translation>Nie można zapisać %1: %2; nic nie odczytano.</translation>
    </message>
    <message>
        <source>refused: not the expected model</source>
        <translation>odmowa: to nie jest oczekiwany model</translation>
    </message>
    <message>
        <source>not started: the audit log could not be written</source>
        <translation>nie rozpoczęto: nie można zapisać dziennika kontrolnego</translation>
    </message>
    <message>
        <source>%1 is not the expected image; nothing was sent.</source>
        <translation>%1 to nie jest oczekiwany obraz; nic nie wysłano.</translation>
    </message>
    <message>
        <source>  expected SHA-256 %1</source>
        <translation>  oczekiwane SHA-256 %1</translation>
    </message>
    <message>
        <source>  its SHA-256      %1</source>
        <translation>  jego SHA-256      %1</translation>
    </message>
    <message>
        <source>The audit log %1 could not be written: %2</source>
        <translation>Nie można zapisać dziennika kontrolnego %1: %2</translation>
    </message>
</context>
</TS>
