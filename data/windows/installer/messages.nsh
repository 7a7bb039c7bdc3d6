; The installer's and the uninstaller's own messages, in English and Simplified Chinese (the
; system's interface language picks one). $R9 names the file in use, $0 a command's exit code.

LangString MESSAGE_IN_USE ${LANG_ENGLISH} "Velkor Consoles DNS is running: $R9 in$\r$\n$INSTDIR$\r$\nis in use and cannot be replaced.$\r$\n$\r$\nClose the tool and run the installer again, or close it now and choose Retry."
LangString MESSAGE_IN_USE ${LANG_SIMPCHINESE} "Velkor Consoles DNS 正在运行：$\r$\n$INSTDIR$\r$\n中的 $R9 正被使用，无法替换。$\r$\n$\r$\n请关闭本工具后重新运行安装程序，或现在关闭它并点击“重试”。"

LangString un.MESSAGE_IN_USE ${LANG_ENGLISH} "Velkor Consoles DNS is running: $R9 in$\r$\n$INSTDIR$\r$\nis in use and cannot be removed.$\r$\n$\r$\nClose the tool and run the uninstaller again, or close it now and choose Retry."
LangString un.MESSAGE_IN_USE ${LANG_SIMPCHINESE} "Velkor Consoles DNS 正在运行：$\r$\n$INSTDIR$\r$\n中的 $R9 正被使用，无法删除。$\r$\n$\r$\n请关闭本工具后重新运行卸载程序，或现在关闭它并点击“重试”。"

LangString MESSAGE_IN_USE_DETAIL ${LANG_ENGLISH} "In use: $INSTDIR\$R9"
LangString MESSAGE_IN_USE_DETAIL ${LANG_SIMPCHINESE} "正被使用：$INSTDIR\$R9"

LangString MESSAGE_BAD_FOLDER ${LANG_ENGLISH} "The install folder cannot hold a double quote ($\"):$\r$\n$INSTDIR"
LangString MESSAGE_BAD_FOLDER ${LANG_SIMPCHINESE} "安装文件夹的名称中不能有双引号（$\"）：$\r$\n$INSTDIR"

LangString MESSAGE_NO_FIREWALL_RULES ${LANG_ENGLISH} "The firewall rules that let consoles reach the DNS server on port 53 could not be added (netsh ended with $1). Run the installer again as an administrator, or allow $INSTDIR\Velkor_Consoles_DNS.coredns on UDP and TCP port 53 by hand."
LangString MESSAGE_NO_FIREWALL_RULES ${LANG_SIMPCHINESE} "无法添加让游戏机访问 53 端口 DNS 服务器的防火墙规则（netsh 返回 $1）。请以管理员身份重新运行安装程序，或手动允许 $INSTDIR\Velkor_Consoles_DNS.coredns 使用 UDP 和 TCP 53 端口。"

LangString MESSAGE_NOT_REGISTERED ${LANG_ENGLISH} "The program's files are installed in $INSTDIR, but its uninstaller could not be registered. Run the installer again as an administrator."
LangString MESSAGE_NOT_REGISTERED ${LANG_SIMPCHINESE} "程序文件已安装到 $INSTDIR，但无法登记其卸载程序。请以管理员身份重新运行安装程序。"

LangString MESSAGE_NOT_REMOVED ${LANG_ENGLISH} "Some files in $INSTDIR could not be removed. Close Velkor Consoles DNS and run the uninstaller again."
LangString MESSAGE_NOT_REMOVED ${LANG_SIMPCHINESE} "$INSTDIR 中的部分文件无法删除。请关闭 Velkor Consoles DNS 后重新运行卸载程序。"
