namespace QuarnEngine
{
    public partial class GUI
    {
    }
}
