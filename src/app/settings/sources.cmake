list(APPEND ui_sources
    settings/exportfile.cpp
    settings/exportfile.h
    settings/settingscontroller.cpp
    settings/settingscontroller.h
)
list(APPEND ui_qml
    settings/ExportDialog.qml
    settings/SettingsRow.qml
    settings/SettingsScreen.qml
    settings/SettingsSectionHeader.qml
    settings/SettingsSwitch.qml
)
