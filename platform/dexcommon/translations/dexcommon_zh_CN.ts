<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Zelmora::Muralon::SystemTray</name>
    <message>
        <source>Start Muralon</source>
        <translation>启动 Muralon</translation>
    </message>
    <message>
        <source>Stop Muralon</source>
        <translation>停止 Muralon</translation>
    </message>
    <message>
        <source>Exit Tray</source>
        <translation>退出托盘</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
</context>
<context>
    <name>Muralon</name>
    <message>
        <source>Tour is paused during screen control.</source>
        <translation>屏幕控制期间，轮巡已暂停。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Service startup failed</source>
        <translation>服务启动失败</translation>
    </message>
    <message>
        <source>Service started successfully</source>
        <translation>服务启动成功</translation>
    </message>
    <message>
        <source>Service stopped successfully</source>
        <translation>服务停止成功</translation>
    </message>
    <message>
        <source>Service stop failed</source>
        <translation>服务停止失败</translation>
    </message>
    <message>
        <source>OpenGL is not supported on this computer.
Please check if the video card driver is installed</source>
        <translation>此计算机不支持 OpenGL。
请检查是否已安装显卡驱动程序</translation>
    </message>
    <message>
        <source>Protocol Error!</source>
        <translation>协议错误！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Do not ask me again</source>
        <translation>不再提示</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>The server is offline. Reconnecting...</source>
        <translation>服务器已离线，正在重新连接……</translation>
    </message>
    <message>
        <source>Login failed</source>
        <translation>登录失败</translation>
    </message>
    <message>
        <source>Wrong user name or password</source>
        <translation>用户名或密码错误</translation>
    </message>
</context>
</TS>
